// What message rendering needs from the rest of the page: texts, the current server, the system
// confirmation, the opener, the clipboard and notices. The page installs its own once at start-up;
// the defaults fit a plain browser without the shell.

export type TextParams = Record<string, string | number>;

export interface MessageEnv {
  translate(key: string, params?: TextParams): string;
  tPlural(base: string, count: number, params?: TextParams): string;
  /** Address of the chat server the page is signed in to, if any. */
  serverAddress(): string | null | undefined;
  confirm(text: string): boolean | Promise<boolean>;
  /** Opens an http(s) address outside the page. */
  openUrl(url: string): unknown;
  copyText(text: string): Promise<void>;
  notice(text: string, kind: 'success' | 'error'): void;
}

function fill(text: string, params?: TextParams): string {
  if (!params) return text;
  return text.replace(/\{(\w+)\}/g, (all, name: string) => (name in params ? String(params[name]) : all));
}

export const browserEnv: MessageEnv = {
  translate: (key, params) => fill(key, params),
  tPlural: (base, count, params) => fill(`${base}_${count === 1 ? 'one' : 'other'}`, { count, ...params }),
  serverAddress: () => null,
  confirm: (text) => window.confirm(text),
  openUrl: (url) => {
    window.open(url, '_blank', 'noopener,noreferrer');
  },
  copyText: (text) => navigator.clipboard.writeText(text),
  notice: () => {},
};

let current: MessageEnv = browserEnv;

export function setMessageEnv(env: Partial<MessageEnv>): void {
  current = { ...browserEnv, ...env };
}

export function messageEnv(): MessageEnv {
  return current;
}
