// What a server allows, read from its "ready" payload; anything missing or odd keeps the default.

export interface Limits {
  messageChars: number;
  uploadBytes: number;
  spaceRoles: number;
  invites: 'members' | 'admins';
}

export const DEFAULT_LIMITS: Readonly<Limits> = Object.freeze({
  messageChars: 4000,
  uploadBytes: 209_715_200,
  spaceRoles: 25,
  invites: 'members',
});

const positive = (value: unknown, fallback: number): number =>
  typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : fallback;

export function parseLimits(value: unknown): Limits {
  const given = typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : {};
  return {
    messageChars: positive(given.messageChars, DEFAULT_LIMITS.messageChars),
    uploadBytes: positive(given.uploadBytes, DEFAULT_LIMITS.uploadBytes),
    spaceRoles: positive(given.spaceRoles, DEFAULT_LIMITS.spaceRoles),
    invites: given.invites === 'admins' ? 'admins' : 'members',
  };
}

function pieces(version: string): number[] {
  return version.split('.').map((piece) => {
    const digits = /^[0-9]+/.exec(piece);
    return digits ? Number(digits[0]) : 0;
  });
}

/** True when version a is older than b, comparing dotted pieces by their leading numbers. */
export function isOlderVersion(a: string, b: string): boolean {
  const left = pieces(a);
  const right = pieces(b);
  for (let i = 0; i < Math.max(left.length, right.length); i++) {
    const x = left[i] ?? 0;
    const y = right[i] ?? 0;
    if (x !== y) return x < y;
  }
  return false;
}
