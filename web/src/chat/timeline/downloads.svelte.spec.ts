import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { rest } from '../../core/rest';
import { translate } from '../../core/strings/i18n.svelte';
import { notices } from '../../layout/notices.svelte';
import { AttachmentDownloads, downloadLabel, type DownloadReport } from './downloads.svelte';
import type { Attachment } from './message-types';

const file: Attachment = { id: '7', filename: '../../x', size: 200, mime: 'text/plain', url: '/files/7/k/x' } as Attachment;

let started: { server: string; url: string; name: string }[];
let report: (r: DownloadReport) => void;
let answer: () => Promise<{ id: number; name: string }>;

function downloads() {
  return new AttachmentDownloads({
    start: (server, url, name) => {
      started.push({ server, url, name });
      return answer();
    },
    onProgress: async (handler) => {
      report = handler;
      return () => {};
    },
  });
}

beforeEach(() => {
  started = [];
  notices.splice(0);
  answer = async () => ({ id: 3, name: 'x' });
  rest.base = 'http://127.0.0.1:8787';
});

afterEach(() => {
  rest.base = '';
  vi.restoreAllMocks();
});

describe('attachment downloads', () => {
  it('ask the shell with the server, the full address and the server name, then follow its reports', async () => {
    const d = downloads();
    await d.start(file);
    expect(started).toEqual([{ server: 'http://127.0.0.1:8787', url: 'http://127.0.0.1:8787/files/7/k/x', name: '../../x' }]);
    expect(d.entries['7']).toEqual({ state: 'starting', done: 0, total: 200, name: 'x' });
    report({ id: 3, state: 'running', done: 50, total: 200 });
    expect(downloadLabel(d.entries['7'])).toBe(translate('chat.downloadProgress', { progress: '25 %' }));
    report({ id: 99, state: 'failed', done: 0, total: null });  // another download's
    report({ id: 3, state: 'done', done: 200, total: 200 });
    expect(d.entries['7'].state).toBe('done');
    expect(downloadLabel(d.entries['7'])).toBe(translate('chat.downloadSaved', { name: 'x' }));
    expect(notices).toEqual([]);
  });

  it('take reports that come before the answer, and start no second download while one runs', async () => {
    const d = downloads();
    let release!: () => void;
    answer = () => new Promise((resolve) => (release = () => resolve({ id: 4, name: 'x (1)' })));
    const first = d.start(file);
    await Promise.resolve();
    await d.start(file);
    report({ id: 4, state: 'done', done: 200, total: 200 });
    release();
    await first;
    expect(started).toHaveLength(1);
    expect(d.entries['7']).toEqual({ state: 'done', done: 200, total: 200, name: 'x (1)' });
  });

  it.each([
    ['a refused start', () => Promise.reject('download_denied'), null],
    ['a failed transfer', async () => ({ id: 5, name: 'x' }), { id: 5, state: 'failed', done: 10, total: 200 }],
  ] as const)('show %s as an error notice and no state', async (_, start, failure) => {
    const d = downloads();
    answer = start as () => Promise<{ id: number; name: string }>;
    await d.start(file);
    if (failure) report(failure as DownloadReport);
    expect(d.entries['7'].state).toBe('failed');
    expect(downloadLabel(d.entries['7'])).toBeNull();
    expect(notices.map((n) => [n.text, n.kind])).toEqual([[translate('chat.downloadFailed'), 'error']]);
  });

  it('shows the bytes so far when the size is unknown', () => {
    expect(downloadLabel({ state: 'running', done: 2048, total: null, name: null })).toBe(
      translate('chat.downloadProgress', { progress: '2 KB' }),
    );
  });
});
