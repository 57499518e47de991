// Reading a search query: filter tokens resolved to ids by the client, the remaining words sent as
// text; and the query string of one search request.

export interface ParsedQuery {
  text: string;
  authorId: string | null;
  channelId: string | null;
  hasFile: boolean;
  /** Tokens that could not be used, as typed. */
  unresolved: string[];
  /** Date tokens (before:, after:), left out: the server cannot search by date. */
  dates: string[];
}

export interface SearchResolver {
  /** The known users and me, in the order they are tried. */
  users: readonly { id: string; username?: string; displayName?: string }[];
  /** The channels a channel token may name: direct ones at home, the text channels in a space. */
  channels: readonly { id: string; title: string }[];
}

const KIND: Record<string, 'author' | 'channel' | 'file'> = { from: 'author', von: 'author', in: 'channel', has: 'file', hat: 'file' };
const FILE_WORDS = new Set(['file', 'datei', 'attachment', 'anhang']);
// A keyword token starts the query or follows white space; its value is quoted or runs to a blank.
const TOKEN = /(?<=^|\s)(from|von|in|has|hat):("[^"]*"|\S*)/gi;
// Filters people know from other searches; taken as words they would only find nothing.
const DATE_TOKEN = /(?<=^|\s)(before|after):("[^"]*"|\S+)/gi;

const unquote = (raw: string): string => (raw.length >= 2 && raw.startsWith('"') && raw.endsWith('"') ? raw.slice(1, -1) : raw);

function findAuthor(resolver: SearchResolver, value: string): string | null {
  const name = value.replace(/^@/, '').toLowerCase();
  const byName = resolver.users.find((user) => user.username === name);
  return (byName ?? resolver.users.find((user) => user.displayName?.toLowerCase() === name))?.id ?? null;
}

function findChannel(resolver: SearchResolver, value: string): string | null {
  const title = value.replace(/^#/, '').toLowerCase();
  return resolver.channels.find((channel) => channel.title.toLowerCase() === title)?.id ?? null;
}

export function parseSearchQuery(query: string, resolver: SearchResolver): ParsedQuery {
  const parsed: ParsedQuery = { text: '', authorId: null, channelId: null, hasFile: false, unresolved: [], dates: [] };
  const undated = query.replace(DATE_TOKEN, (token: string) => {
    parsed.dates.push(token);
    return ' ';
  });
  const rest = undated.replace(TOKEN, (token: string, keyword: string, raw: string) => {
    const value = unquote(raw).trim();
    if (value === '') return token;
    const kind = KIND[keyword.toLowerCase()];
    let resolved = false;
    if (kind === 'author') {
      const id = findAuthor(resolver, value);
      if (id !== null) [parsed.authorId, resolved] = [id, true];
    } else if (kind === 'channel') {
      const id = findChannel(resolver, value);
      if (id !== null) [parsed.channelId, resolved] = [id, true];
    } else if (FILE_WORDS.has(value.toLowerCase())) {
      [parsed.hasFile, resolved] = [true, true];
    }
    if (!resolved) parsed.unresolved.push(token.trim());
    return ' ';
  });
  parsed.text = rest.replace(/\s+/g, ' ').trim();
  return parsed;
}

/** The request's query string, or null when there is nothing to search for. */
export function buildSearchParams(parsed: ParsedQuery, spaceId: string | null, beforeId: string | null): string | null {
  if (parsed.text === '' && parsed.authorId === null && parsed.channelId === null && !parsed.hasFile) return null;
  // Each value is encoded by URLSearchParams, so "&" or "=" in a value cannot add a parameter.
  const params = new URLSearchParams();
  if (parsed.text !== '') params.append('q', parsed.text);
  if (parsed.authorId !== null) params.append('authorId', parsed.authorId);
  if (parsed.channelId !== null) params.append('channelId', parsed.channelId);
  else if (spaceId !== null) params.append('spaceId', spaceId);
  if (parsed.hasFile) params.append('has', 'file');
  if (beforeId !== null) params.append('before', beforeId);
  return params.toString();
}
