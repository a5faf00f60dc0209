// The live page of qvprinter --http: every job as it ends, the stored
// switches and the fault controls of each printer, over one WebSocket.
// Everything a printer received is put in the page as text (textContent,
// attributes), never as markup.
'use strict';

(() => {
  const token = document.querySelector('meta[name="qvprinter-token"]').content;
  const main = document.getElementById('printers');
  const status = document.getElementById('connection');
  const announce = document.getElementById('announce');
  const sections = new Map();
  let history = 200;
  let retries = 0;

  // An element with attributes ('text' is its text) and children.
  function el(tag, attributes = {}, ...children) {
    const element = document.createElement(tag);
    for (const [name, value] of Object.entries(attributes)) {
      if (value === undefined || value === null || value === false) continue;
      if (name === 'text') element.textContent = String(value);
      else if (name === 'class') element.className = value;
      else element.setAttribute(name, value === true ? '' : String(value));
    }
    element.append(...children);
    return element;
  }

  function count(n, one, many) {
    return `${Number(n).toLocaleString('en-US')} ${n === 1 ? one : many}`;
  }

  function withToken(url) {
    return `${url}?token=${encodeURIComponent(token)}`;
  }

  // --- A printer's section -------------------------------------------------

  function addSection(printer) {
    const id = `printer-${printer.index}`;
    const root = el('section', { class: 'printer', 'data-printer': printer.name, 'aria-labelledby': `${id}-name` });
    root.append(el('h2', { id: `${id}-name`, text: printer.name }));

    const switches = el('section', { class: 'switches panel', 'aria-labelledby': `${id}-switches` },
      el('h3', { id: `${id}-switches`, text: 'Stored memory switches' }));
    const words = el('p', { class: 'words' });
    const settings = el('table', { class: 'settings' },
      el('caption', { class: 'visually-hidden', text: 'The entry the stored switches select for each setting' }));
    const settingsBody = el('tbody');
    settings.append(settingsBody);
    switches.append(words, settings);

    const faults = el('section', { class: 'faults panel', 'aria-labelledby': `${id}-faults` },
      el('h3', { id: `${id}-faults`, text: 'Faults' }));
    const inForce = el('p', { class: 'in-force' });
    const next = el('p', { class: 'next' });
    faults.append(inForce, next);
    const form = printer.choices.length ? faultForm(printer, id) : null;
    if (form) faults.append(form.element);
    else faults.append(el('p', { text: 'This source has no faults to set: a file is read as it is.' }));

    const jobsHead = el('div', { class: 'jobs-head' }, el('h3', { id: `${id}-jobs`, text: 'Jobs, newest first' }));
    const clear = el('button', { type: 'button', class: 'clear-history', text: 'Clear history' });
    clear.addEventListener('click', () => post(printer.index, 'clear', {}, null));
    jobsHead.append(clear);
    const empty = el('p', { class: 'empty', text: 'No job yet.' });
    const jobs = el('ol', { class: 'jobs', reversed: true, 'aria-labelledby': `${id}-jobs` });

    root.append(el('div', { class: 'panels' }, switches, faults), jobsHead, empty, jobs);
    main.append(root);
    const section = { printer, root, words, settingsBody, inForce, next, form, jobs, empty };
    sections.set(printer.index, section);
    showSwitches(section, printer.switches);
    showFaults(section, printer.faults, printer.next);
    for (const job of printer.jobs) addJob(section, job);
  }

  function showSwitches(section, switches) {
    section.words.replaceChildren(
      el('span', { class: 'pair' }, el('span', { class: 'label', text: 'Stored ' }), el('code', { class: 'stored', text: switches.stored.join(' ') })),
      el('span', { class: 'pair' }, el('span', { class: 'label', text: 'Working ' }), el('code', { class: 'working', text: switches.working.join(' ') })));
    section.settingsBody.replaceChildren(...switches.settings.map((reading) =>
      el('tr', {}, el('th', { scope: 'row', text: reading.caption }), el('td', { text: reading.entry }))));
  }

  function showFaults(section, faults, next) {
    section.inForce.replaceChildren(el('span', { class: 'label', text: 'In force: ' }),
      el('span', { class: 'fault-list', text: faults.length ? faults.join(', ') : 'none' }));
    section.next.hidden = next === null;
    if (next !== null) {
      section.next.replaceChildren(el('span', { class: 'label', text: 'From the next connection: ' }),
        el('span', { class: 'fault-list', text: next.length ? next.join(', ') : 'none' }));
    }
    if (section.form) section.form.show(next === null ? faults : next);
  }

  // The zoo's faults as checkboxes, with a value where the fault takes one.
  function faultForm(printer, id) {
    const element = el('form', { class: 'fault-form', novalidate: true });
    const fieldset = el('fieldset', {}, el('legend', { text: 'Set for the next connection' }));
    const rows = printer.choices.map((choice) => {
      const key = `${id}-fault-${choice.name}`;
      const box = el('input', { type: 'checkbox', id: key, name: choice.name });
      const row = el('div', { class: 'fault' }, box, el('label', { for: key, text: choice.name }));
      let value = null;
      if (choice.value) {
        value = el('input', { type: 'text', class: 'value', id: `${key}-value`, name: `${choice.name}-value`,
          placeholder: choice.value, 'aria-label': `${choice.name} value (${choice.value})`, inputmode: 'numeric',
          autocomplete: 'off', spellcheck: 'false' });
        value.addEventListener('input', () => { if (value.value) box.checked = true; });
        row.append(el('span', { class: 'equals', 'aria-hidden': 'true', text: '=' }), value);
      }
      row.append(el('small', { class: 'help', text: choice.help }));
      fieldset.append(row);
      return { choice, box, value };
    });
    const problem = el('p', { class: 'problem', role: 'alert' });
    const set = el('button', { type: 'submit', text: 'Set faults' });
    const none = el('button', { type: 'button', class: 'no-faults', text: 'No faults' });
    element.append(fieldset, el('div', { class: 'buttons' }, set, none), problem);
    element.addEventListener('submit', (event) => {
      event.preventDefault();
      const faults = rows.filter((r) => r.box.checked)
        .map((r) => (r.value ? `${r.choice.name}=${r.value.value.trim()}` : r.choice.name));
      post(printer.index, 'faults', { faults }, problem);
    });
    none.addEventListener('click', () => post(printer.index, 'faults', { faults: [] }, problem));
    return {
      element,
      show(faults) {
        for (const r of rows) {
          const given = faults.find((f) => f === r.choice.name || f.startsWith(`${r.choice.name}=`));
          r.box.checked = given !== undefined;
          if (r.value) r.value.value = given && given.includes('=') ? given.slice(given.indexOf('=') + 1) : '';
        }
      },
    };
  }

  async function post(printer, what, body, problem) {
    if (problem) problem.textContent = '';
    try {
      const response = await fetch(`/printers/${printer}/${what}`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Qvprinter-Token': token },
        body: JSON.stringify(body),
      });
      if (!response.ok) {
        const text = await response.text();
        let reason = text;
        try { reason = JSON.parse(text).problem || text; } catch (e) { /* plain text */ }
        if (problem) problem.textContent = reason;
        else status.textContent = reason;
      }
    } catch (error) {
      if (problem) problem.textContent = `The printer did not answer: ${error.message}`;
    }
  }

  // --- A job ---------------------------------------------------------------

  function fact(name, value, className) {
    return el('div', { class: className }, el('dt', { text: name }), el('dd', { text: value }));
  }

  function paperFigure(job, jobId) {
    const paper = job.paper;
    const figure = el('figure', { class: 'paper' });
    const length = `${(paper.rows / 80).toFixed(1)} cm`;
    if (paper.url) {
      const alt = `The paper of job ${job.job}: ${paper.widthMm} mm wide, ${length} long; ` +
        'its text and commands are listed beside it.';
      figure.append(el('div', { class: 'paper-scroll', tabindex: '0', role: 'region', 'aria-label': `Paper of job ${job.job}` },
        el('img', { src: withToken(paper.url), alt, width: paper.widthDots, height: paper.rowsDrawn, 'data-mm': paper.widthMm })));
    } else {
      figure.append(el('p', { class: 'no-paper', text: 'Nothing printed.' }));
    }
    const caption = el('figcaption', { id: `${jobId}-paper`, text: `${paper.widthMm} mm paper, ${count(paper.rows, 'dot row', 'dot rows')} (${length})` });
    for (const note of paper.notes) {
      if (paper.url || note !== 'nothing printed') caption.append(el('span', { class: 'note', text: note }));
    }
    figure.append(caption);
    return figure;
  }

  function decodedTable(job, jobId) {
    const section = el('section', { class: 'decoded', 'aria-labelledby': `${jobId}-decoded` },
      el('h5', { id: `${jobId}-decoded`, text: 'Decoded commands' }));
    if (job.unknownBytes > 0) {
      section.append(el('p', { class: 'unknown-summary',
        text: `${count(job.unknownBytes, 'byte', 'bytes')} outside the printer's command set, marked below.` }));
    }
    if (!job.events.length) {
      section.append(el('p', { text: 'No bytes.' }));
      return section;
    }
    const body = el('tbody');
    for (const event of job.events) {
      const what = el('td', { class: 'event' });
      if (event.kind === 'unknown') {
        what.append(el('strong', { class: 'mark', text: 'not a command' }), ' ',
          el('code', { text: event.words }), ' ', el('span', { class: 'why', text: `(${count(event.length, 'byte', 'bytes')}: ${event.why})` }));
      } else if (event.kind === 'text') {
        what.append(el('span', { class: 'kind', text: `text, ${count(event.length, 'byte', 'bytes')}: ` }), el('code', { text: event.words }));
      } else {
        what.append(el('code', { text: event.words }));
      }
      body.append(el('tr', { class: `event-${event.kind}` }, el('td', { class: 'offset', text: event.offset }), what));
    }
    section.append(el('div', { class: 'table-scroll' }, el('table', {},
      el('thead', {}, el('tr', {}, el('th', { scope: 'col', text: 'Offset' }), el('th', { scope: 'col', text: 'Command' }))), body)));
    if (job.eventsLeftOut > 0) section.append(el('p', { class: 'left-out', text: `${count(job.eventsLeftOut, 'more event', 'more events')} not listed.` }));
    return section;
  }

  function jobItem(section, job) {
    const jobId = `printer-${section.printer.index}-job-${job.job}`;
    const ending = el('span', { class: job.abnormal ? 'ending abnormal' : 'ending', text: job.ending });
    const article = el('article', { 'aria-labelledby': `${jobId}-title` },
      el('header', {}, el('h4', { id: `${jobId}-title`, text: `Job ${job.job}` }), ending));
    const kept = job.kept < job.bytes ? ` (the page keeps the first ${count(job.kept, 'byte', 'bytes')})` : '';
    article.append(el('dl', { class: 'facts' },
      fact('From', job.source, 'source'),
      fact('Size', count(job.bytes, 'byte', 'bytes') + kept, 'size'),
      fact('Unread', count(job.unread, 'byte', 'bytes'), 'unread'),
      fact('Faults', job.faults.length ? job.faults.join(', ') : 'none', 'faults'),
      fact('Ended', new Date(job.ended).toLocaleTimeString(), 'ended'),
      fact('Ending', job.endingWords, 'ending-words'),
      fact('SHA-256', job.sha256, 'sha256')));
    article.append(el('div', { class: 'job-body' }, paperFigure(job, jobId), decodedTable(job, jobId)));
    article.append(el('p', { class: 'actions' }, el('a', { class: 'download', href: withToken(job.raw),
      download: `job-${String(job.job).padStart(4, '0')}.prn`, text: `Download the raw bytes (${count(job.kept, 'byte', 'bytes')})` })));
    return el('li', { class: 'job', 'data-job': job.job, 'data-ending': job.ending }, article);
  }

  function addJob(section, job) {
    section.jobs.prepend(jobItem(section, job));
    section.empty.hidden = true;
    while (section.jobs.children.length > history) section.jobs.lastElementChild.remove();
  }

  // --- Messages ------------------------------------------------------------

  // What came since the last frame: a burst of jobs (a thousand receipts a
  // second) is drawn once a frame, and only as many of a printer's jobs as
  // the page keeps, so a fast till does not keep the browser busy.
  let pending = [];
  const maxPending = 1000;

  function handle(message) {
    if (message.type === 'hello') {
      pending = [];
      history = message.history;
      sections.clear();
      main.replaceChildren();
      for (const printer of message.printers) addSection(printer);
      return;
    }
    if (!pending.length) requestAnimationFrame(drawPending);
    pending.push(message);
    // A hidden page gets no frames: it draws every so many messages instead
    // of holding them all.
    if (pending.length >= maxPending) drawPending();
  }

  function drawPending() {
    const batch = pending;
    pending = [];
    // The newest `history` jobs of each printer in the batch; older ones
    // would only be dropped again.
    const jobsLeft = new Map();
    for (const message of batch) {
      if (message.type === 'job') jobsLeft.set(message.printer, (jobsLeft.get(message.printer) || 0) + 1);
    }
    let announced = null;
    for (const message of batch) {
      const section = sections.get(message.printer);
      if (!section) continue;
      if (message.type === 'job') {
        const left = jobsLeft.get(message.printer);
        jobsLeft.set(message.printer, left - 1);
        if (left <= history) addJob(section, message.job);
        showSwitches(section, message.job.switches);
        announced = { section, job: message.job };
      } else if (message.type === 'faults') {
        showFaults(section, message.faults, message.next);
      } else if (message.type === 'cleared') {
        section.jobs.replaceChildren();
        section.empty.hidden = false;
      }
    }
    if (announced) {
      const { section, job } = announced;
      announce.textContent = `Job ${job.job} on ${section.printer.name}: ${count(job.bytes, 'byte', 'bytes')}, ${job.ending}.`;
    }
  }

  function connect() {
    const socket = new WebSocket(`ws://${location.host}/live?token=${encodeURIComponent(token)}`);
    socket.addEventListener('open', () => {
      retries = 0;
      status.textContent = 'Live: each job appears here as it ends.';
    });
    socket.addEventListener('message', (event) => handle(JSON.parse(event.data)));
    socket.addEventListener('close', (event) => {
      if (event.code === 1008) {
        status.textContent = `The printer refused this page: ${event.reason}`;
        return;
      }
      // The printer stopped, or cut off a page that fell behind: try again,
      // and the history comes anew.
      status.textContent = 'Not connected to the printer; trying again…';
      setTimeout(connect, Math.min(5000, 250 * 2 ** retries++));
    });
  }

  connect();
})();
