// Attachment downloads inside the shell: the shell saves the file in the user's Downloads folder
// under a name of its own and reports progress; the page shows the state beside the file's link
// and, once it is saved, a notice that says where, with a button that shows it in the file
// manager (also for a download from the image viewer, which has no such link). Outside the shell
// the link downloads as a browser does.
import { listen, NativeBridge } from '../../core/bridge';
import { rest } from '../../core/rest';
import { inShell } from '../../core/shell';
import { formatBytes } from '../../core/strings/format';
import { errorText, translate } from '../../core/strings/i18n.svelte';
import { showNotice } from '../../layout/notices.svelte';
import type { Attachment } from './message-types';

export type DownloadState = 'starting' | 'running' | 'done' | 'failed';

export interface DownloadEntry {
  state: DownloadState;
  done: number;
  total: number | null;
  /** The name the shell saved the file under, its folder and full path (known once it started). */
  name: string | null;
  folder: string | null;
  path: string | null;
}

/** One progress report of the shell's event `download-progress`. */
export interface DownloadReport {
  id: number;
  state: 'running' | 'done' | 'failed';
  done: number;
  total: number | null;
}

/** What the shell answers to a start: the report id, and the name, folder and path it saves under. */
export interface DownloadStarted {
  id: number;
  name: string;
  folder: string;
  path: string;
}

export interface DownloadShell {
  start(server: string, url: string, name: string): Promise<DownloadStarted>;
  onProgress(handler: (report: DownloadReport) => void): Promise<unknown>;
  /** Shows the file in the file manager; rejects with a code when the desktop cannot. */
  reveal(path: string): Promise<unknown>;
}

// Long enough to read a folder's path and reach for the button.
const SAVED_NOTICE_MS = 10000;

/** Where a finished download went, named by its file and folder. */
export function savedText(entry: DownloadEntry): string {
  return translate('chat.downloadSavedIn', { name: entry.name ?? '', folder: entry.folder ?? '' });
}

/** The text beside a file's link for its download, or null when there is nothing to show. */
export function downloadLabel(entry: DownloadEntry | undefined): string | null {
  if (!entry || entry.state === 'failed') return null;
  if (entry.state === 'done') return translate('chat.downloadSaved', { name: entry.name ?? '' });
  const progress = entry.total ? `${Math.floor((entry.done / entry.total) * 100)} %` : formatBytes(entry.done);
  return translate('chat.downloadProgress', { progress });
}

export class AttachmentDownloads {
  /** By attachment id; the last download of each attachment. */
  entries: Record<string, DownloadEntry> = $state({});
  #attachmentOf = new Map<number, string>();
  // Reports that came before the start's answer named their id.
  #early = new Map<number, DownloadReport>();
  #listening: Promise<unknown> | null = null;

  constructor(private shell: DownloadShell) {}

  async start(attachment: Attachment): Promise<void> {
    const current = this.entries[attachment.id];
    if (current && (current.state === 'starting' || current.state === 'running')) return;
    this.entries[attachment.id] = { state: 'starting', done: 0, total: attachment.size || null, name: null, folder: null, path: null };
    try {
      this.#listening ??= this.shell.onProgress((report) => this.#apply(report));
      await this.#listening;
      const { id, name, folder, path } = await this.shell.start(rest.base, rest.url(attachment.url), attachment.filename);
      Object.assign(this.entries[attachment.id], { name, folder, path });
      this.#attachmentOf.set(id, attachment.id);
      const early = this.#early.get(id);
      this.#early.delete(id);
      if (early) this.#apply(early);
    } catch {
      this.#fail(attachment.id);
    }
  }

  #apply(report: DownloadReport): void {
    const attachmentId = this.#attachmentOf.get(report.id);
    if (attachmentId === undefined) {
      this.#early.set(report.id, report);
      return;
    }
    const entry = this.entries[attachmentId];
    if (report.state === 'failed') {
      this.#attachmentOf.delete(report.id);
      return this.#fail(attachmentId);
    }
    Object.assign(entry, { state: report.state, done: report.done, total: report.total ?? entry.total });
    if (report.state !== 'done') return;
    this.#attachmentOf.delete(report.id);
    showNotice(savedText(entry), 'success', SAVED_NOTICE_MS, {
      label: translate('chat.showInFolder'),
      run: () => void this.reveal(entry).then((error) => error && showNotice(error, 'error')),
    });
  }

  /** Shows a saved file in the file manager; answers null, or the text that says why it could not. */
  async reveal(entry: DownloadEntry): Promise<string | null> {
    if (!entry.path) return errorText('not_found');
    try {
      await this.shell.reveal(entry.path);
      return null;
    } catch (code) {
      return errorText(typeof code === 'string' ? code : '');
    }
  }

  #fail(attachmentId: string): void {
    this.entries[attachmentId].state = 'failed';
    showNotice(translate('chat.downloadFailed'), 'error');
  }
}

export const downloads = new AttachmentDownloads({
  start: NativeBridge.downloadStart,
  onProgress: (handler) => listen<DownloadReport>('download-progress', handler),
  reveal: NativeBridge.revealFile,
});

/** A click on a file's download link: inside the shell the shell's download takes its place. */
export function downloadClick(event: MouseEvent, attachment: Attachment): void {
  if (!inShell) return;
  event.preventDefault();
  void downloads.start(attachment);
}
