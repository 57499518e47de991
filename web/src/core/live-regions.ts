// The page's live regions, said through the shell. The program's web engine hands no live region
// to the desktop's screen reader (Chromium does), so inside the shell the page watches its own
// regions and asks the shell to say what changed in them, as a browser's screen reader would.

export interface Announce {
  (text: string, assertive: boolean): void;
}

const LIVE_ROLES: Record<string, 'polite' | 'assertive'> = { status: 'polite', log: 'polite', alert: 'assertive' };
// A region whose whole text is said on each change (roles status and alert are atomic by default).
const ATOMIC_ROLES = new Set(['status', 'alert']);
// The same text again within this time is one change seen twice (a re-render), not news.
const REPEAT_MS = 700;
const PACE_MS = 1000;

/** The live region an element belongs to, with its politeness, or null. */
export function liveRegionOf(node: Node | null): { region: Element; politeness: 'polite' | 'assertive' } | null {
  let element = node instanceof Element ? node : (node?.parentElement ?? null);
  while (element) {
    const live = element.getAttribute('aria-live');
    if (live === 'off') return null;
    if (live === 'polite' || live === 'assertive') return { region: element, politeness: live };
    const role = element.getAttribute('role');
    if (role && role in LIVE_ROLES) return { region: element, politeness: LIVE_ROLES[role] };
    element = element.parentElement;
  }
  return null;
}

function atomic(region: Element): boolean {
  const value = region.getAttribute('aria-atomic');
  if (value !== null) return value === 'true';
  return ATOMIC_ROLES.has(region.getAttribute('role') ?? '');
}

// Hidden from assistive technology: nothing in it is said.
function hidden(element: Element): boolean {
  return element.closest('[aria-hidden="true"], [inert]') !== null;
}

function said(node: Node): string {
  if (node instanceof Element && hidden(node)) return '';
  return (node.textContent ?? '').replace(/\s+/g, ' ').trim();
}

/** What one batch of DOM changes gives to say: one entry per region, in document order of change. */
export function announcementsFor(records: readonly MutationRecord[]): { region: Element; text: string; assertive: boolean; whole: boolean }[] {
  const byRegion = new Map<Element, { parts: string[]; assertive: boolean; whole: boolean }>();
  const entryFor = (found: { region: Element; politeness: 'polite' | 'assertive' }, whole: boolean) => {
    let entry = byRegion.get(found.region);
    if (!entry) {
      entry = { parts: [], assertive: found.politeness === 'assertive', whole };
      byRegion.set(found.region, entry);
    }
    return entry;
  };
  for (const record of records) {
    const found = liveRegionOf(record.target);
    if (!found) {
      // A region that appears with its text already in it is said whole (a browser does too).
      for (const node of record.addedNodes) {
        if (!(node instanceof Element)) continue;
        const own = liveRegionOf(node);
        if (own && own.region === node && !hidden(node)) entryFor(own, true);
      }
      continue;
    }
    if (hidden(found.region)) continue;
    const entry = entryFor(found, atomic(found.region));
    if (entry.whole) continue;
    if (record.type === 'characterData') entry.parts.push(said(record.target));
    else for (const node of record.addedNodes) entry.parts.push(said(node));
  }
  const out: { region: Element; text: string; assertive: boolean; whole: boolean }[] = [];
  for (const [region, entry] of byRegion) {
    const text = entry.whole ? said(region) : entry.parts.filter((p) => p !== '').join(' ');
    if (text !== '') out.push({ region, text, assertive: entry.assertive, whole: entry.whole });
  }
  return out;
}

// The watcher now running, for what the page says without a region in the DOM (sayPolitely).
let current: ((key: object, text: string) => void) | null = null;

/**
 * Says `text` as an addition to a polite region of its own, known by `key`, paced like one; while
 * no watcher runs (outside the shell) nothing is said. For news whose words the page shows
 * already: a region in the DOM would repeat them beside the visible ones.
 */
export function sayPolitely(key: object, text: string): void {
  const clean = text.replace(/\s+/g, ' ').trim();
  if (clean !== '') current?.(key, clean);
}

/**
 * Watches `root` until the returned function is called. A polite region says at most one thing a
 * second (a download's progress changes many times a second): what changes meanwhile is said once
 * the second is up, as the region's newest text, or all that was added to it. Assertive ones are
 * said at once.
 */
export function watchLiveRegions(root: Node, announce: Announce): () => void {
  const now = () => Date.now();
  let last = { text: '', at: -Infinity };
  // `again`: the same words twice are two pieces of news (sayPolitely), not one drawn twice.
  const say = (text: string, assertive: boolean, again = false) => {
    const at = now();
    if (!again && text === last.text && at - last.at < REPEAT_MS) return;
    last = { text, at };
    announce(text, assertive);
  };
  const paced = new WeakMap<object, { at: number; held: string | null; said: string }>();
  const timers = new Set<ReturnType<typeof setTimeout>>();
  const politely = (region: object, text: string, whole: boolean, again = false) => {
    const at = now();
    const state = paced.get(region) ?? { at: -Infinity, held: null, said: '' };
    paced.set(region, state);
    if (state.held !== null) {
      // A whole region's newest text stands for the ones before; added parts are all news.
      state.held = whole ? text : `${state.held} ${text}`;
    } else if (at - state.at >= PACE_MS) {
      state.at = at;
      state.said = text;
      say(text, false, again);
    } else {
      state.held = text;
      const timer = setTimeout(() => {
        timers.delete(timer);
        const held = state.held;
        state.held = null;
        // A region drawn again with the words it already said has nothing new.
        if (held === null || (!again && held === state.said)) return;
        state.at = now();
        state.said = held;
        say(held, false, again);
      }, PACE_MS - (at - state.at));
      timers.add(timer);
    }
  };
  const observer = new MutationObserver((records) => {
    for (const { region, text, assertive, whole } of announcementsFor(records)) {
      if (assertive) say(text, true);
      else politely(region, text, whole);
    }
  });
  observer.observe(root, { subtree: true, childList: true, characterData: true });
  const own = (key: object, text: string) => politely(key, text, false, true);
  current = own;
  return () => {
    observer.disconnect();
    for (const timer of timers) clearTimeout(timer);
    if (current === own) current = null;
  };
}
