export type NoticeKind = 'info' | 'success' | 'error';

/** A button in a notice: what the notice is about, one click away. */
export interface NoticeAction {
  label: string;
  run: () => void;
}

export interface Notice {
  id: number;
  text: string;
  kind: NoticeKind;
  action?: NoticeAction;
}

const MAX_NOTICES = 3;
const LIFETIME_MS = 3500;

export const notices: Notice[] = $state([]);
let nextId = 1;

/** Shows a short in-app notice; the fourth pushes out the oldest. */
export function showNotice(
  text: string,
  kind: NoticeKind = 'info',
  lifetime: number = LIFETIME_MS,
  action?: NoticeAction,
): number {
  const id = nextId++;
  notices.push(action ? { id, text, kind, action } : { id, text, kind });
  while (notices.length > MAX_NOTICES) notices.shift();
  setTimeout(() => dismissNotice(id), lifetime);
  return id;
}

export function dismissNotice(id: number): void {
  const index = notices.findIndex((notice) => notice.id === id);
  if (index >= 0) notices.splice(index, 1);
}
