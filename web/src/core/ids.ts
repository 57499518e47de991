// Ids are decimal strings of up to 20 digits. They are ordered as numbers without ever being turned
// into numbers, which would lose digits past 2^53.

const ID = /^[0-9]{1,20}$/;

/** True for a string that can be an id, and so a safe key of a record kept by id. */
export function isId(value: unknown): value is string {
  return typeof value === 'string' && ID.test(value);
}

/** Negative, zero or positive as a orders before, with or after b: shorter first, then by text. */
export function compareIds(a: string, b: string): number {
  if (a.length !== b.length) return a.length - b.length;
  return a < b ? -1 : a > b ? 1 : 0;
}

/** True when a is set and b is empty or orders before a. */
export function isNewerId(a: string | null | undefined, b: string | null | undefined): boolean {
  if (!a) return false;
  if (!b) return true;
  return compareIds(a, b) > 0;
}
