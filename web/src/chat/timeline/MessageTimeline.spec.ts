import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { rest } from '../../core/rest';
import { useSettingsStorage } from '../../core/settings.svelte';
import { store } from '../../core/store.svelte';
import { translate } from '../../core/strings/i18n.svelte';
import { notices } from '../../layout/notices.svelte';
import { messages } from './message-store.svelte';
import MessageTimeline from './MessageTimeline.svelte';
import { deferred, ids, pagedHistory } from './fixtures/history';
import { MAX_RENDERED, firstReaching } from './windowing';

const CH = '10';
const history = ids(300);
const channel = { id: CH, kind: 'text', spaceId: null, name: 'general', lastMessageId: history.at(-1) };

/** jsdom lays nothing out: give the scroll container a size and a scroll position that sticks. */
function layOut(element: HTMLElement, height: number, client: number) {
  let top = 0;
  Object.defineProperty(element, 'scrollHeight', { get: () => height, configurable: true });
  Object.defineProperty(element, 'clientHeight', { get: () => client, configurable: true });
  Object.defineProperty(element, 'scrollTop', {
    get: () => top,
    set: (value: number) => (top = Math.max(0, Math.min(value, height - client))),
    configurable: true,
  });
  return (value: number) => {
    element.scrollTop = value;
    return fireEvent.scroll(element);
  };
}

/**
 * Lays the content out one row under another (a message 50 px, a separator 30, the history's intro
 * 120) in a view 500 px high at the top of the page. As in a browser, content that gets shorter under
 * the view pulls the scroll position back with it.
 */
function stackRows(element: HTMLElement) {
  const height = (e: Element) => (e.hasAttribute('data-message-id') ? 50 : e.classList.contains('intro') ? 120 : e.getAttribute('role') === 'separator' ? 30 : 0);
  // By walking siblings: jsdom's child collections are slow to read after every change.
  const content = () => {
    const all: Element[] = [];
    for (let e = element.firstElementChild; e; e = e.nextElementSibling) {
      if (!e.classList.contains('list')) all.push(e);
      else for (let row = e.firstElementChild; row; row = row.nextElementSibling) all.push(row);
    }
    return all;
  };
  const total = () => content().reduce((sum, e) => sum + height(e), 0);
  const box = (top: number, h: number) => ({ top, bottom: top + h, height: h, left: 0, right: 0, width: 0, x: 0, y: top, toJSON: () => ({}) }) as DOMRect;
  let top = 0;
  const scrolled = () => (top = Math.max(0, Math.min(top, total() - 500)));
  Object.defineProperty(element, 'scrollHeight', { get: total, configurable: true });
  Object.defineProperty(element, 'clientHeight', { get: () => 500, configurable: true });
  Object.defineProperty(element, 'scrollTop', {
    get: scrolled,
    set: (value: number) => {
      top = value;
      scrolled();
    },
    configurable: true,
  });
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    if (this === element) return box(0, 500);
    let y = -scrolled();
    for (const e of content()) {
      if (e === this) return box(y, height(e));
      y += height(e);
    }
    return box(0, 0);
  });
  return (value: number) => {
    element.scrollTop = value;
    return fireEvent.scroll(element);
  };
}

/** A few turns of the event loop: a scroll's step and the place put back after it have run. */
const settle = async () => {
  for (let i = 0; i < 5; i++) await new Promise((done) => setTimeout(done, 0));
};

const posts = () => vi.mocked(rest.post).mock.calls.filter(([path]) => path.endsWith('/ack'));
const scroller = () => document.querySelector<HTMLElement>('[data-timeline-scroller]')!;

beforeEach(() => {
  useSettingsStorage({ enabled: false, load: async () => '{}', save: async () => {} });
  messages.invalidate();
  notices.splice(0);
  Object.assign(store, {
    me: { id: '1', displayName: 'Me' },
    users: { '7': { id: '7', displayName: 'Ann' } },
    channels: { [CH]: { ...channel } },
    readStates: { [CH]: { channelId: CH, lastReadId: history[280], mentionCount: 2 } },
    relationships: {},
    jumpTarget: null,
  });
  vi.spyOn(rest, 'get').mockImplementation(async (path: string) => pagedHistory(CH, history, () => ({ authorId: '7' }))({ method: 'GET', path }));
  vi.spyOn(rest, 'post').mockResolvedValue(undefined);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  document.body.innerHTML = '';
});

describe('MessageTimeline', () => {
  it('shows the newest page with the new-messages line, and names each message for assistive technology', async () => {
    render(MessageTimeline, { channel: store.channels[CH] });
    const first = await screen.findByRole('article', { name: /^Ann, \d\d:\d\d: message 1000000000000000300$/ });
    expect(first.dataset.messageId).toBe(history[299]);
    expect(document.querySelectorAll('[data-message-id]')).toHaveLength(50);
    const line = screen.getByRole('separator', { name: translate('chat.newMessages') });
    expect(line.nextElementSibling?.getAttribute('data-message-id')).toBe(history[281]);
  });

  it('loads its channel again when the caches are dropped, as a fresh "ready" does', async () => {
    render(MessageTimeline, { channel: store.channels[CH] });
    await vi.waitFor(() => expect(document.querySelectorAll('[data-message-id]')).toHaveLength(50));
    messages.invalidate();
    await vi.waitFor(() => expect(vi.mocked(rest.get).mock.calls).toHaveLength(2));
    await vi.waitFor(() => expect(document.querySelectorAll('[data-message-id]')).toHaveLength(50));
  });

  it('Escape acknowledges only at the bottom, and then drops the new-messages line', async () => {
    vi.useFakeTimers();
    render(MessageTimeline, { channel: store.channels[CH] });
    store.focused = false; // out of focus nothing acknowledges by itself
    await vi.advanceTimersByTimeAsync(0);
    const scrollTo = layOut(scroller(), 5000, 500);

    await scrollTo(1000);
    await fireEvent.keyDown(window, { key: 'Escape' });
    await vi.advanceTimersByTimeAsync(1000);
    expect(posts()).toEqual([]);
    expect(screen.queryByRole('separator', { name: translate('chat.newMessages') })).not.toBeNull();

    await scrollTo(4500);
    await fireEvent.keyDown(window, { key: 'Escape' });
    await vi.advanceTimersByTimeAsync(800);
    expect(posts()).toEqual([[`/channels/${CH}/ack`, { messageId: history[299] }]]);
    expect(screen.queryByRole('separator', { name: translate('chat.newMessages') })).toBeNull();
  });

  it('at the present acknowledges by itself only while the window has the focus, as the store follows it', async () => {
    vi.useFakeTimers();
    store.focused = false;
    render(MessageTimeline, { channel: store.channels[CH] });
    await vi.advanceTimersByTimeAsync(1000);
    expect(posts()).toEqual([]);

    store.focused = true;
    await vi.advanceTimersByTimeAsync(1000);
    expect(posts()).toEqual([[`/channels/${CH}/ack`, { messageId: history[299] }]]);

    // A window event alone changes nothing here: the page's focus is the store's to follow.
    store.focused = false;
    window.dispatchEvent(new Event('focus'));
    store.channels[CH].lastMessageId = history[299] + '1';
    await vi.advanceTimersByTimeAsync(1000);
    expect(posts()).toHaveLength(1);
  });

  it('far back renders at most its window, and grows again at the bottom as the reader scrolls down to the newest', async () => {
    render(MessageTimeline, { channel: store.channels[CH] });
    await vi.waitFor(() => expect(document.querySelectorAll('[data-message-id]')).toHaveLength(50));
    const scrollTo = layOut(scroller(), 5000, 500);
    const shown = () => [...document.querySelectorAll<HTMLElement>('[data-message-id]')].map((e) => e.dataset.messageId!);
    // In order and without a gap: the window is one stretch of history.
    const stretch = () => {
      const list = shown();
      expect(list).toEqual(history.slice(history.indexOf(list[0]), history.indexOf(list[0]) + list.length));
      return list;
    };

    for (let step = 0; step < 16; step++) {
      await scrollTo(0);
      await settle();
    }
    const back = stretch();
    expect(back).toHaveLength(MAX_RENDERED);
    expect(back).not.toContain(history[299]);
    expect(screen.getByRole('button', { name: translate('chat.jumpToPresent') })).toBeTruthy();

    for (let step = 0; step < 24 && !shown().includes(history[299]); step++) {
      await scrollTo(4600);
      await settle();
      expect(stretch().length).toBeLessThanOrEqual(MAX_RENDERED);
    }
    expect(shown().at(-1)).toBe(history[299]);
    // Only now is the end of what is rendered the present.
    await scrollTo(4500);
    await settle();
    expect(screen.queryByRole('button', { name: translate('chat.jumpToPresent') })).toBeNull();
  });

  describe('keeps the message on screen where the reader has it', () => {
    const topInView = () => {
      const items = document.querySelectorAll<HTMLElement>('[data-message-id]');
      return items[firstReaching(items, 0)];
    };
    const serve = (count: number, held?: Promise<unknown>) => {
      const answer = pagedHistory(CH, history.slice(0, count), () => ({ authorId: '7' }));
      vi.mocked(rest.get).mockImplementation(async (path: string) => {
        if (held && path.includes('before=')) await held;
        return answer({ method: 'GET', path });
      });
    };

    it.each<[string, number, () => void]>([
      ['a page comes and rows are added above', 300, () => expect(document.querySelectorAll('[data-message-id]').length).toBeGreaterThan(50)],
      ['the history begins and its intro shows above', 50, () => expect(document.querySelector('.intro')).not.toBeNull()],
    ])('when they scrolled on while an older page was on its way, and %s', async (_name, count, grew) => {
      const held = deferred();
      serve(count, held.promise);
      render(MessageTimeline, { channel: store.channels[CH] });
      await vi.waitFor(() => expect(document.querySelectorAll('[data-message-id]')).toHaveLength(50));
      const scrollTo = stackRows(scroller());
      // At the top the older page is asked for; the reader scrolls on down while it is on its way.
      await scrollTo(0);
      await settle();
      expect(vi.mocked(rest.get).mock.calls.some(([path]) => path.includes('before='))).toBe(true);
      await scrollTo(200);
      await settle();
      const seen = topInView();
      const where = seen.getBoundingClientRect().top;

      held.resolve(undefined);
      await settle();
      grew();
      expect(seen.getBoundingClientRect().top).toBe(where);
    });

    it('when a step down far back leaves the content shorter than where the view reached', async () => {
      serve(130);
      render(MessageTimeline, { channel: store.channels[CH] });
      await vi.waitFor(() => expect(document.querySelectorAll('[data-message-id]')).toHaveLength(50));
      const scrollTo = stackRows(scroller());
      for (let step = 0; step < 20 && !document.querySelector('.intro'); step++) {
        await scrollTo(0);
        await settle();
      }
      expect(document.querySelectorAll('[data-message-id]')).toHaveLength(MAX_RENDERED);
      // At the very end of what is drawn, the next step drops the intro and rows at the top and adds
      // as many rows below: the content ends above where the view was.
      scroller().scrollTop = 1e6;
      const seen = topInView();
      const where = seen.getBoundingClientRect().top;
      await fireEvent.scroll(scroller());
      await settle();
      expect(document.querySelector('.intro')).toBeNull();
      expect(seen.getBoundingClientRect().top).toBe(where);
    });
  });

  it('jumps to a message far back with the page that ends with it, then the later ones fill in below it once each', async () => {
    store.jumpTarget = { channelId: CH, messageId: history[60] };
    render(MessageTimeline, { channel: store.channels[CH] });
    // Bounded waits with room for a loaded machine: the fill draws some 200 rows in jsdom.
    const patient = { timeout: 10_000 };
    await vi.waitFor(() => expect(document.querySelector(`[data-message-id="${history[60]}"]`)?.classList.contains('flash')).toBe(true), patient);
    const paths = vi.mocked(rest.get).mock.calls.map(([path]) => path);
    expect(paths.slice(0, 2)).toEqual([`/channels/${CH}/messages?limit=50`, `/channels/${CH}/messages?before=${history[61]}&limit=50`]);
    await vi.waitFor(() => expect(store.jumpTarget).toBeNull(), patient);
    // The pages between overlap the target's page; each message is drawn once, in order.
    const shown = [...document.querySelectorAll<HTMLElement>('[data-message-id]')].map((e) => e.dataset.messageId);
    expect(shown).toEqual(history.slice(history.indexOf(shown[0]!), history.indexOf(shown[0]!) + shown.length));
    expect(shown).toContain(history[61]);
    expect(notices).toEqual([]);
  }, 30_000);

  it('keeps the messages of a blocked member behind one line per run, a new one too, and shows a run on request', async () => {
    const blocked = new Set(history.slice(290, 298));
    vi.mocked(rest.get).mockImplementation(async (path: string) =>
      pagedHistory(CH, history, (id) => ({ authorId: blocked.has(id) ? '8' : '7' }))({ method: 'GET', path }),
    );
    store.relationships = { '8': { userId: '8', kind: 'blocked', user: { id: '8' } } };
    render(MessageTimeline, { channel: store.channels[CH] });
    const line = await screen.findByText('8 blocked messages');
    const drawn = () => [...document.querySelectorAll<HTMLElement>('[data-message-id]:not(.blocked)')].map((e) => e.dataset.messageId);
    expect(drawn()).toHaveLength(42);
    expect(drawn().some((id) => blocked.has(id!))).toBe(false);

    await fireEvent.click(screen.getByRole('button', { name: 'Show' }));
    expect(drawn()).toHaveLength(50);
    expect(line.parentElement!.querySelector('button')!.textContent).toBe('Hide');

    // A new message of theirs comes hidden, behind a line of its own.
    messages.upsert({ ...messages.get(CH)!.msgs[0], id: '1000000000000000301', authorId: '8', content: 'new one' });
    await screen.findByText('1 blocked message');
    expect(screen.queryByText('new one')).toBeNull();
    await fireEvent.click(screen.getByRole('button', { name: 'Hide' }));
    expect(drawn()).toHaveLength(42);

    // Lifting the block shows them all where they stand.
    store.relationships = {};
    await vi.waitFor(() => expect(drawn()).toHaveLength(51));
    expect(document.querySelector('.blocked')).toBeNull();
  });

  it('shows the one message of a blocked member that a jump asks for, and keeps the others hidden', async () => {
    const blocked = new Set(history.slice(290, 295));
    vi.mocked(rest.get).mockImplementation(async (path: string) =>
      pagedHistory(CH, history, (id) => ({ authorId: blocked.has(id) ? '8' : '7' }))({ method: 'GET', path }),
    );
    store.relationships = { '8': { userId: '8', kind: 'blocked', user: { id: '8' } } };
    store.jumpTarget = { channelId: CH, messageId: history[292] };
    render(MessageTimeline, { channel: store.channels[CH] });
    await vi.waitFor(() => expect(store.jumpTarget).toBeNull());
    const target = document.querySelector<HTMLElement>(`[data-message-id="${history[292]}"]`);
    expect(target?.classList.contains('flash')).toBe(true);
    expect([...document.querySelectorAll('.blocked span')].map((e) => e.textContent)).toEqual(['2 blocked messages', '1 blocked message', '2 blocked messages']);
  });

  it('reports a message the server no longer has as too old', async () => {
    vi.mocked(rest.get).mockImplementation(async (path: string) =>
      pagedHistory(CH, history.filter((id) => id !== history[10]), () => ({ authorId: '7' }))({ method: 'GET', path }),
    );
    store.jumpTarget = { channelId: CH, messageId: history[10] };
    render(MessageTimeline, { channel: store.channels[CH] });
    await vi.waitFor(() => expect(store.jumpTarget).toBeNull());
    expect(notices.map((n) => n.text)).toEqual([translate('search.tooOld')]);
    expect(vi.mocked(rest.get).mock.calls).toHaveLength(2);
  });
});
