// Message search over the channels the user sees: words, author, channel or space, files, paging.
import { compareIds } from '../messages.mjs';
import { fail, ID } from '../http.mjs';
import { TEXT_KINDS } from './channels.mjs';

export const SEARCH_PAGE = 25;

const optionalId = (query, key) => {
  const value = query.get(key);
  if (value === null) return null;
  if (!ID.test(value)) fail(400, 'invalid_query');
  return value;
};

function channelsToSearch(store, user, { channelId, spaceId }) {
  if (channelId !== null) return [store.channelOf(user, channelId)];
  if (spaceId !== null) {
    const space = store.spaceOf(user, spaceId);
    if (!space.members.has(user.id)) fail(404, 'not_found');
    return store.visibleChannels(space, user);
  }
  return [...store.channels.values()].filter((c) => (c.spaceId === null || store.spaces.get(c.spaceId)?.members.has(user.id)) && store.canView(user, c));
}

const squeeze = (text) => text.toLowerCase().replace(/\s+/g, ' ').trim();

/** The terms of a query: each text in double quotes is one phrase, every other run of non-blanks a word. */
export function searchTerms(q) {
  const terms = [];
  for (const [, phrase, word] of (q ?? '').matchAll(/"([^"]*)"|(\S+)/g)) {
    const term = squeeze(phrase ?? word);
    if (term !== '') terms.push(term);
  }
  return terms;
}

export function registerSearch(router, { store }) {
  router.add('GET', '/search', ({ auth, query }) => {
    const { user } = auth();
    const words = searchTerms(query.get('q'));
    const authorId = optionalId(query, 'authorId');
    const hasFile = query.get('has') === 'file';
    const before = optionalId(query, 'before');
    if (words.length === 0 && authorId === null && !hasFile && query.get('channelId') === null) fail(400, 'empty_query');
    const channels = channelsToSearch(store, user, { channelId: optionalId(query, 'channelId'), spaceId: optionalId(query, 'spaceId') });
    const matches = (m) =>
      (authorId === null || m.authorId === authorId) &&
      (!hasFile || m.attachments.length > 0) &&
      words.every((word) => squeeze(m.content).includes(word));
    // Each channel gives at most one page of its newest hits; the newest page of all of them wins.
    const found = [];
    for (const channel of channels) {
      if (!TEXT_KINDS.has(channel.kind)) continue;
      let taken = 0;
      for (const message of store.messages.newestFirst(channel.id, before)) {
        if (!matches(message)) continue;
        found.push(message);
        if (++taken === SEARCH_PAGE) break;
      }
    }
    found.sort((a, b) => compareIds(b.id, a.id));
    return found.slice(0, SEARCH_PAGE).map((m) => store.publicMessage(m, user.id));
  });
}
