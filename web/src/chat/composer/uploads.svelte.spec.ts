import { afterEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../../core/api-error';
import { store } from '../../core/store.svelte';
import type { Attachment } from '../timeline/message-types';
import { UploadList, type StartUpload } from './uploads.svelte';

interface Started {
  file: File;
  progress: (fraction: number) => void;
  finish: (att: Attachment) => void;
  fail: (code: string) => void;
  abort: ReturnType<typeof vi.fn<() => void>>;
}

function fakeServer() {
  const started: Started[] = [];
  const start: StartUpload = (_channelId, file, progress) => {
    let finish!: (att: Attachment) => void;
    let fail!: (code: string) => void;
    const promise = new Promise<Attachment>((resolve, reject) => {
      finish = resolve;
      fail = (code) => reject(new ApiError(code, 0));
    });
    const abort = vi.fn<() => void>(() => fail('aborted'));
    started.push({ file, progress, finish, fail, abort });
    return { promise, abort };
  };
  return { started, start };
}

const file = (name: string, bytes = 4) => new File(['x'.repeat(bytes)], name);
const att = (id: string): Attachment => ({ id, filename: `${id}.txt`, size: 4, mime: 'text/plain', url: `/files/${id}` });
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('UploadList', () => {
  it('starts at most ten uploads, in order, and ignores the rest', () => {
    const server = fakeServer();
    const list = new UploadList(server.start);
    const files = Array.from({ length: 11 }, (_, i) => file(`f${i}.txt`));
    expect(list.add('5', files)).toBe(10);
    expect(server.started.map((s) => s.file.name)).toEqual(files.slice(0, 10).map((f) => f.name));
    expect(list.add('5', [file('late.txt')])).toBe(0);
    expect(list.entries).toHaveLength(10);
  });

  it('keeps progress while running, the record once done, the error after a failure, and drops aborted entries', async () => {
    const server = fakeServer();
    const list = new UploadList(server.start);
    list.add('5', [file('a.txt'), file('b.txt'), file('c.txt')]);
    const [a, b, c] = server.started;
    a.progress(0.25);
    expect(list.entries.map((e) => e.progress)).toEqual([0.25, 0, 0]);
    expect(list.running).toBe(true);

    a.finish(att('a'));
    b.fail('file_too_large');
    c.abort();
    await settle();
    expect(list.entries.map((e) => [e.file.name, e.progress, e.att?.id, e.error])).toEqual([
      ['a.txt', 1, 'a', undefined],
      ['b.txt', 0, undefined, 'file_too_large'],
    ]);
    expect(list.running).toBe(false);
    expect(list.attachments).toEqual([att('a')]);
    // A late progress report of a finished upload changes nothing.
    a.progress(0.5);
    expect(list.entries[0].progress).toBe(1);
  });

  it('aborts a running upload when its entry is removed, but not a finished one', async () => {
    const server = fakeServer();
    const list = new UploadList(server.start);
    list.add('5', [file('a.txt'), file('b.txt')]);
    server.started[1].finish(att('b'));
    await settle();
    list.remove(list.entries[1].key);
    list.remove(list.entries[0].key);
    expect(server.started[0].abort).toHaveBeenCalledTimes(1);
    expect(server.started[1].abort).not.toHaveBeenCalled();
    expect(list.entries).toEqual([]);
  });

  it('clearing aborts what still runs, so that no upload outlives the list', async () => {
    const server = fakeServer();
    const list = new UploadList(server.start);
    list.add('5', [file('a.txt'), file('b.txt')]);
    server.started[0].finish(att('a'));
    await settle();
    list.clear();
    await settle();
    expect(server.started.map((s) => s.abort.mock.calls.length)).toEqual([0, 1]);
    expect(list.entries).toEqual([]);
  });
});

describe('uploadAttachment through the list', () => {
  afterEach(() => {
    store.limits = { ...store.limits, uploadBytes: 209_715_200 };
  });

  it('refuses a file over the server limit with "file_too_large" before sending', async () => {
    const send = vi.spyOn(XMLHttpRequest.prototype, 'send');
    store.limits = { ...store.limits, uploadBytes: 3 };
    const list = new UploadList();
    list.add('5', [file('big.bin', 4)]);
    await settle();
    expect(list.entries.map((e) => e.error)).toEqual(['file_too_large']);
    expect(send).not.toHaveBeenCalled();
    send.mockRestore();
  });
});
