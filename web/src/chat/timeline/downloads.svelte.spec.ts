import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { rest } from '../../core/rest';
import { translate } from '../../core/strings/i18n.svelte';
import { notices } from '../../layout/notices.svelte';
import { AttachmentDownloads, downloadLabel, type DownloadReport, type DownloadStarted } from './downloads.svelte';
import type { Attachment } from './message-types';

const file: Attachment = { id: '7', filename: '../../x', size: 200, mime: 'text/plain', url: '/files/7/k/x' } as Attachment;

let started: { server: string; url: string; name: string }[];
let report: (r: DownloadReport) => void;
let answer: () => Promise<DownloadStarted>;
let revealed: string[];
let reveal: (path: string) => Promise<unknown>;
const saved = (id: number, name: string): DownloadStarted => ({ id, name, folder: '/home/ann/Downloads', path: `/home/ann/Downloads/${name}` });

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
    reveal: (path) => {
      revealed.push(path);
      return reveal(path);
    },
  });
}

beforeEach(() => {
  started = [];
  notices.splice(0);
  answer = async () => saved(3, 'x');
  revealed = [];
  reveal = async () => null;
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
    expect(d.entries['7']).toEqual({ state: 'starting', done: 0, total: 200, name: 'x', folder: '/home/ann/Downloads', path: '/home/ann/Downloads/x' });
    report({ id: 3, state: 'running', done: 50, total: 200 });
    expect(downloadLabel(d.entries['7'])).toBe(translate('chat.downloadProgress', { progress: '25 %' }));
    report({ id: 99, state: 'failed', done: 0, total: null });  // another download's
    report({ id: 3, state: 'done', done: 200, total: 200 });
    expect(d.entries['7'].state).toBe('done');
    expect(downloadLabel(d.entries['7'])).toBe(translate('chat.downloadSaved', { name: 'x' }));
    expect(notices.map((n) => [n.text, n.kind])).toEqual([
      [translate('chat.downloadSavedIn', { name: 'x', folder: '/home/ann/Downloads' }), 'success'],
    ]);
    expect(revealed).toEqual([]);
  });

  it('say where the file went, show it in the folder on request, and say so when the desktop cannot', async () => {
    const d = downloads();
    await d.start(file);
    report({ id: 3, state: 'done', done: 200, total: 200 });
    const [notice] = notices;
    expect(notice.action?.label).toBe(translate('chat.showInFolder'));
    notice.action?.run();
    expect(revealed).toEqual(['/home/ann/Downloads/x']);

    reveal = () => Promise.reject('no_file_manager');
    notice.action?.run();
    await vi.waitFor(() => expect(notices.at(-1)?.text).toBe(translate('err.no_file_manager')));
    expect(notices.at(-1)?.kind).toBe('error');
  });

  it('take reports that come before the answer, and start no second download while one runs', async () => {
    const d = downloads();
    let release!: () => void;
    answer = () => new Promise((resolve) => (release = () => resolve(saved(4, 'x (1)'))));
    const first = d.start(file);
    await Promise.resolve();
    await d.start(file);
    report({ id: 4, state: 'done', done: 200, total: 200 });
    release();
    await first;
    expect(started).toHaveLength(1);
    expect(d.entries['7']).toMatchObject({ state: 'done', done: 200, total: 200, name: 'x (1)', path: '/home/ann/Downloads/x (1)' });
  });

  it.each([
    ['a refused start', () => Promise.reject('download_denied'), null],
    ['a failed transfer', async () => saved(5, 'x'), { id: 5, state: 'failed', done: 10, total: 200 }],
  ] as const)('show %s as an error notice and no state', async (_, start, failure) => {
    const d = downloads();
    answer = start as () => Promise<DownloadStarted>;
    await d.start(file);
    if (failure) report(failure as DownloadReport);
    expect(d.entries['7'].state).toBe('failed');
    expect(downloadLabel(d.entries['7'])).toBeNull();
    expect(notices.map((n) => [n.text, n.kind])).toEqual([[translate('chat.downloadFailed'), 'error']]);
  });

  it('shows the bytes so far when the size is unknown', () => {
    expect(downloadLabel({ state: 'running', done: 2048, total: null, name: null, folder: null, path: null })).toBe(
      translate('chat.downloadProgress', { progress: '2 KB' }),
    );
  });
});
