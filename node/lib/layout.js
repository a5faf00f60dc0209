'use strict';
// A receipt laid out in lines of characters, appended to a print job. The
// QV318 prints a character a cell, so many to a line as the paper and the
// character width allow (paperColumns: 32 on 58 mm paper, 48 on 76 mm, half
// as many at double width), and it has no alignment command: a centred or
// right-aligned line is its text with spaces before it. The rules are the
// Python package's, checked by both against tests/layout/cases.json.
const native = require('./native');
const { INVALID_ARGUMENT, OrvoValueError } = require('./errors');
const { Command } = require('./enums');

const ALIGNMENTS = Object.freeze(['left', 'centre', 'right']);
// Characters the printer takes as commands, never as text to lay out.
const CONTROL = /[\x00-\x1f\x7f]/;

/** A layout the rules refuse (a row's widths that do not make up the line,
 * an unknown alignment, a control character in text): nothing was
 * appended. Its number is 5 (Invalid procedure call or argument). */
class OrvoLayoutError extends OrvoValueError {
  /** @param {string} problem */
  constructor(problem) {
    super(INVALID_ARGUMENT, `Invalid procedure call or argument: ${problem}`);
  }
}

function shown(value) {
  if (typeof value === 'string') return `'${value}'`;
  if (typeof value === 'bigint') return `${value}n`;
  try {
    return JSON.stringify(value) ?? String(value);
  } catch {
    return Object.prototype.toString.call(value);  // a BigInt inside, a cycle
  }
}
const isWhole = (value) => typeof value === 'number' && Number.isInteger(value);

/** Characters a line holds on paper `paperMm` wide (58 or 76), at double
 * width when `doubleWidth`, as the printer prints them. */
function paperColumns(paperMm, doubleWidth = false) {
  const columns = isWhole(paperMm) && paperMm >= -0x80000000 && paperMm <= 0x7fffffff
    ? native.paperColumns(paperMm, Boolean(doubleWidth)) : 0;
  if (columns <= 0) {
    throw new OrvoLayoutError(`no paper width of ${shown(paperMm)} mm: the Paper Width setting is 58mm or 76mm`);
  }
  return columns;
}

// The characters of `text` (a character beyond U+FFFF is one, as it is to
// the code page).
const charactersOf = (text) => Array.from(text);

function checkText(text, what) {
  if (typeof text !== 'string') throw new OrvoLayoutError(`${what} is a string, not ${typeof text}`);
  const found = CONTROL.exec(text);
  if (found) {
    throw new OrvoLayoutError(`${what} has the control character ${JSON.stringify(found[0])} at ${found.index}: `
      + 'lay out each line\'s text, and give commands through command()');
  }
  return text;
}

function checkColumns(columns) {
  if (!isWhole(columns) || columns < 1) {
    throw new OrvoLayoutError(`a line's columns are a whole number from 1, not ${shown(columns)}`);
  }
  return columns;
}

function checkAlign(align) {
  if (!ALIGNMENTS.includes(align)) {
    throw new OrvoLayoutError(`no alignment ${shown(align)}: it is one of ${ALIGNMENTS.join(', ')}`);
  }
  return align;
}

/** `text` in lines of at most `columns` characters, broken at spaces; a
 * word longer than a line is cut. Empty text is one empty line. */
function wrap(text, columns) {
  checkText(text, 'text');
  checkColumns(columns);
  const lines = [];
  let line = [];
  for (const piece of text.split(' ')) {
    let word = charactersOf(piece);
    // Cut by position: a long word is sliced once, not copied for each piece.
    let start = 0;
    while (word.length - start > columns) {
      if (line.length) lines.push(line.join(''));
      line = [];
      lines.push(word.slice(start, start + columns).join(''));
      start += columns;
    }
    word = word.slice(start);
    if (!word.length) continue;
    if (line.length && line.length + 1 + word.length > columns) {
      lines.push(line.join(''));
      line = [];
    }
    line = line.length ? [...line, ' ', ...word] : word;
  }
  if (line.length || !lines.length) lines.push(line.join(''));
  return lines;
}

function pad(text, columns, align) {
  const room = columns - charactersOf(text).length;
  if (align === 'right') return ' '.repeat(room) + text;
  if (align === 'centre') return ' '.repeat(Math.floor(room / 2)) + text + ' '.repeat(room - Math.floor(room / 2));
  return text + ' '.repeat(room);
}

/** The lines `text` takes, wrapped and aligned, without trailing spaces. */
function lineLines(text, columns, align = 'left') {
  checkAlign(align);
  return wrap(text, columns).map((piece) => pad(piece, columns, align).trimEnd());
}

function cellWidths(widths, columns) {
  let zeros = 0;
  let given = 0;
  for (const width of widths) {
    if (!isWhole(width) || width < 0) {
      throw new OrvoLayoutError(`widths are whole numbers of columns, 0 for the rest of the line, not ${shown(width)}`);
    }
    if (width === 0) zeros++;
    given += width;
  }
  const listed = `[${widths.join(', ')}]`;
  if (zeros > 1) {
    throw new OrvoLayoutError(`widths ${listed} have more than one 0: only one cell takes the rest of the line`);
  }
  if ((zeros === 0 && given !== columns) || (zeros === 1 && given >= columns)) {
    throw new OrvoLayoutError(`widths ${listed} do not make up the line of ${columns} columns`);
  }
  return widths.map((width) => width || columns - given);
}

/** The lines a row of `cells` takes: each cell wrapped in its width and
 * aligned in it (`aligns`, left unless given), a cell that needs more lines
 * continuing under itself. The widths make up the line; one of them may be
 * 0, the rest of the line. */
function rowLines(cells, widths, columns, aligns) {
  checkColumns(columns);
  if (!Array.isArray(cells) || !cells.length) throw new OrvoLayoutError('a row has cells, an array of one string or more');
  if (!Array.isArray(widths) || widths.length !== cells.length) {
    throw new OrvoLayoutError(`a row of ${cells.length} cells has ${Array.isArray(widths) ? widths.length : 'no'} widths`);
  }
  const alignments = aligns === undefined || aligns === null ? cells.map(() => 'left') : aligns;
  if (!Array.isArray(alignments) || alignments.length !== cells.length) {
    throw new OrvoLayoutError(`a row of ${cells.length} cells has aligns of another count: ${shown(aligns)}`);
  }
  const sizes = cellWidths(widths, columns);
  alignments.forEach(checkAlign);
  const pieces = cells.map((cell, at) => wrap(checkText(cell, 'a cell'), sizes[at]));
  const height = Math.max(...pieces.map((piece) => piece.length));
  const lines = [];
  for (let at = 0; at < height; at++) {
    lines.push(pieces.map((piece, cell) => pad(piece[at] ?? '', sizes[cell], alignments[cell])).join('').trimEnd());
  }
  return lines;
}

/** A line of `char`, one character, across `columns`. */
function dividerLine(char, columns) {
  checkText(char, 'a divider\'s character');
  if (charactersOf(char).length !== 1) {
    throw new OrvoLayoutError(`a divider is drawn with one character, not ${shown(char)}`);
  }
  return char.repeat(checkColumns(columns));
}

/**
 * Lays out a receipt in `printer`'s job, for paper `paperMm` wide (58 or 76,
 * as the printer's Paper Width memory switch is set; 76 unless given).
 * `wide: true` prints lines at double width, half as many characters to a
 * line: the layout gives the printer WIDTH_X2 before them and WIDTH_X1
 * after. Every method appends whole lines or, when the rules refuse the
 * layout or the code page lacks a character, throws and appends nothing.
 */
class Receipt {
  #printer;
  #columns;
  #wideColumns;

  /** @param {import('./comm').OrvoComm} printer @param {{paperMm?: number}} [options] */
  constructor(printer, options = {}) {
    // The printer's own paper width unless the layout is given another.
    const { paperMm = printer.paperMm } = options;
    this.#printer = printer;
    this.#columns = paperColumns(paperMm);
    this.#wideColumns = paperColumns(paperMm, true);
    this.paperMm = paperMm;
  }

  /** Characters a line holds at normal width. */
  get columns() {
    return this.#columns;
  }

  /** Characters a line holds, at double width when `wide`. */
  columnsAt(wide = false) {
    return wide ? this.#wideColumns : this.#columns;
  }

  /** `text` wrapped at word boundaries and aligned (left, centre, right) by padding. */
  line(text, { align = 'left', wide = false } = {}) {
    this.#append(lineLines(text, this.columnsAt(wide), align), wide);
    return this;
  }

  /** Cells side by side, each in its width (0 for the rest of the line) and
   * alignment: row(['Coffee', '3.50'], [0, 8], { aligns: ['left', 'right'] })
   * puts the price at the right edge. */
  row(cells, widths, { aligns, wide = false } = {}) {
    this.#append(rowLines(cells, widths, this.columnsAt(wide), aligns), wide);
    return this;
  }

  /** A line of `char` across the paper. */
  divider(char = '-', { wide = false } = {}) {
    this.#append([dividerLine(char, this.columnsAt(wide))], wide);
    return this;
  }

  #append(lines, wide) {
    // One output: a character the code page lacks appends none of the lines.
    const text = lines.map((line) => `${line}\n`).join('');
    if (wide) this.#printer.command(Command.WIDTH_X2);
    try {
      this.#printer.output(text);
    } catch (error) {
      if (wide) this.#printer.command(Command.WIDTH_X1);
      throw error;
    }
    if (wide) this.#printer.command(Command.WIDTH_X1);
  }
}

module.exports = {
  ALIGNMENTS, OrvoLayoutError, Receipt, paperColumns, lineLines, rowLines, dividerLine,
};
