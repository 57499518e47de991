// Attachment downloads inside the shell: the shell saves the file in the user's Downloads folder
// under a name of its own, reports progress and shows the finished file; the page shows the state
// beside the file's link. Outside the shell the link downloads as a browser does.
import { listen, NativeBridge } from '../../core/bridge';
import { rest } from '../../core/rest';
import { inShell } from '../../core/shell';
import { formatBytes } from '../../core/strings/format';
import { translate } from '../../core/strings/i18n.svelte';
import { showNotice } from '../../layout/notices.svelte';
import type { Attachment } from './message-types';

export type DownloadState = 'starting' | 'running' | 'done' | 'failed';

export interface DownloadEntry {
  state: DownloadState;
  done: number;
  total: number | null;
  /** The name the shell saved the file under (known once it started). */
  name: string | null;
}

/** One progress report of the shell's event `download-progress`. */
export interface DownloadReport {
  id: number;
  state: 'running' | 'done' | 'failed';
  done: number;
  total: number | null;
}

export interface DownloadShell {
  start(server: string, url: string, name: string): Promise<{ id: number; name: string }>;
  onProgress(handler: (report: DownloadReport) => void): Promise<unknown>;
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
    this.entries[attachment.id] = { state: 'starting', done: 0, total: attachment.size || null, name: null };
    try {
      this.#listening ??= this.shell.onProgress((report) => this.#apply(report));
      await this.#listening;
      const { id, name } = await this.shell.start(rest.base, rest.url(attachment.url), attachment.filename);
      this.entries[attachment.id].name = name;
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
    if (report.state === 'failed') return this.#fail(attachmentId);
    Object.assign(entry, { state: report.state, done: report.done, total: report.total ?? entry.total });
    if (report.state === 'done') this.#attachmentOf.delete(report.id);
  }

  #fail(attachmentId: string): void {
    this.entries[attachmentId].state = 'failed';
    showNotice(translate('chat.downloadFailed'), 'error');
  }
}

export const downloads = new AttachmentDownloads({
  start: NativeBridge.downloadStart,
  onProgress: (handler) => listen<DownloadReport>('download-progress', handler),
});

/** A click on a file's download link: inside the shell the shell's download takes its place. */
export function downloadClick(event: MouseEvent, attachment: Attachment): void {
  if (!inShell) return;
  event.preventDefault();
  void downloads.start(attachment);
}
