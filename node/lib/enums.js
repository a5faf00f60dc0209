'use strict';
// The control's enumerations and printer commands as frozen objects whose
// members are frozen objects of their own class: `Protocol.TCP_IP`. A
// member is not a number, so a list position or another enumeration's
// member is refused instead of being taken for the wrong setting. The
// members and their values come from orvolink_c.h through the addon.
const native = require('./native');

const MEMBER_CLASS = Symbol('memberClass');

function enumeration(name, values) {
  // A class of its own per enumeration, named ProtocolMember and so on.
  const Member = {
    [`${name}Member`]: class {
      constructor(member, value) {
        this.enumeration = name;
        this.name = member;
        this.value = value;
        Object.freeze(this);
      }

      toString() {
        return `${name}.${this.name}`;
      }

      toJSON() {
        return this.name;
      }
    },
  }[`${name}Member`];
  const members = {};
  const byValue = new Map();
  for (const [member, value] of Object.entries(values)) {
    members[member] = new Member(member, value);
    byValue.set(value, members[member]);
  }
  Object.defineProperty(members, MEMBER_CLASS, { value: Member });
  Object.defineProperty(members, 'fromValue', { value: (value) => byValue.get(value) });
  Object.defineProperty(members, 'name', { value: name });
  return Object.freeze(members);
}

const made = Object.fromEntries(
  Object.entries(native.enumerations).map(([name, values]) => [name, enumeration(name, values)]));

/** Whether `value` is a member of `enumeration`. */
function isMember(enumerationObject, value) {
  return value instanceof enumerationObject[MEMBER_CLASS];
}

module.exports = {
  Protocol: made.Protocol,
  BaudRate: made.BaudRate,
  DataBits: made.DataBits,
  Parity: made.Parity,
  Appearance: made.Appearance,
  Command: made.Command,
  isMember,
};
