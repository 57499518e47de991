// The attachments of the message being written: each file uploads at once, with its progress, and
// ends with the server's record or an error code. Sending takes only the finished ones.
import { errorCode } from '../../core/api-error';
import { rest, type Upload } from '../../core/rest';
import { store } from '../../core/store.svelte';
import type { Attachment } from '../timeline/message-types';

export const MAX_ATTACHMENTS = 10;

export type StartUpload = (channelId: string, file: File, onProgress: (fraction: number) => void) => Upload<Attachment>;

/** Sends one file to the channel; a file over the server's limit fails with "file_too_large" before sending. */
export const uploadAttachment: StartUpload = (channelId, file, onProgress) =>
  rest.upload<Attachment>(channelId, file, store.limits.uploadBytes, onProgress);

export interface UploadEntry {
  key: number;
  file: File;
  /** 0 to 1. */
  progress: number;
  handle: Upload<Attachment>;
  att?: Attachment;
  error?: string;
}

export const isRunning = (entry: Pick<UploadEntry, 'att' | 'error'>): boolean =>
  entry.att === undefined && entry.error === undefined;

export class UploadList {
  entries = $state<UploadEntry[]>([]);
  private nextKey = 1;

  constructor(private readonly start: StartUpload = uploadAttachment) {}

  get running(): boolean {
    return this.entries.some(isRunning);
  }

  /** The server records of the finished uploads, in the order the files were added. */
  get attachments(): Attachment[] {
    return this.entries.flatMap((entry) => (entry.att ? [$state.snapshot(entry.att)] : []));
  }

  /** Starts an upload per file, in order, until the list is full; the rest are left out. Answers how many started. */
  add(channelId: string, files: readonly File[]): number {
    let started = 0;
    for (const file of files) {
      if (this.entries.length >= MAX_ATTACHMENTS) break;
      started++;
      const key = this.nextKey++;
      const handle = this.start(channelId, file, (fraction) => {
        const entry = this.find(key);
        if (entry && isRunning(entry)) entry.progress = Math.min(1, Math.max(0, fraction));
      });
      this.entries.push({ key, file, progress: 0, handle });
      handle.promise.then(
        (att) => {
          const entry = this.find(key);
          if (!entry) return;
          entry.att = att;
          entry.progress = 1;
        },
        (error: unknown) => {
          const code = errorCode(error);
          if (code === 'aborted') return this.drop(key);
          const entry = this.find(key);
          if (entry) entry.error = code;
        },
      );
    }
    return started;
  }

  /** Aborts the upload if it still runs and takes the entry off the list. */
  remove(key: number): void {
    const entry = this.find(key);
    if (!entry) return;
    if (isRunning(entry)) entry.handle.abort();
    this.drop(key);
  }

  /** Empties the list; uploads still running are aborted, so that none ends up orphaned on the server. */
  clear(): void {
    const running = this.entries.filter(isRunning);
    this.entries = [];
    for (const entry of running) entry.handle.abort();
  }

  private find(key: number): UploadEntry | undefined {
    return this.entries.find((entry) => entry.key === key);
  }

  private drop(key: number): void {
    const index = this.entries.findIndex((entry) => entry.key === key);
    if (index >= 0) this.entries.splice(index, 1);
  }
}
