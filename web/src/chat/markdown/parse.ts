// Message text to a node tree. Nothing here ever produces HTML; the renderer builds elements from
// the nodes. Every input gives a tree: markers without a partner simply stay literal.

export type Node =
  | { t: 'text'; v: string }
  | { t: 'br' }
  | { t: 'b' | 'i' | 's' | 'spoiler' | 'quote'; c: Node[] }
  | { t: 'code'; v: string }
  | { t: 'pre'; lang: string; v: string }
  | { t: 'link'; href: string; c: Node[] }
  | { t: 'mention'; id: string }
  | { t: 'everyone' };

export const MAX_DEPTH = 6;
const MAX_BARE_URL = 2048;
const FENCE = '```';

const BIDI = /[\u202A-\u202E\u2066-\u2069\u200E\u200F\u061C]/g;

export function stripBidi(text: string): string {
  return text.replace(BIDI, '');
}

export function safeUrl(text: string): string | undefined {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return undefined;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return undefined;
  if (url.username !== '' || url.password !== '') return undefined;
  return url.href;
}

// ---- blocks ----

const FENCE_OPEN = /^```[A-Za-z0-9_+-]{0,20}\s*$/;

export function parseMessage(text: string): Node[] {
  const lines = stripBidi(text).replace(/\r\n?/g, '\n').split('\n');
  const out: Node[] = [];
  let para: string[] = [];
  let lastCloser = -1;
  lines.forEach((line, n) => {
    if (line.trimEnd().endsWith(FENCE)) lastCloser = n;
  });
  const flush = () => {
    if (para.length) out.push(...inlineLines(para));
    para = [];
  };

  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (line.startsWith(FENCE)) {
      const block = codeBlockAt(lines, i, lastCloser);
      if (block) {
        flush();
        out.push(block.node);
        i = block.end;
        continue;
      }
    } else if (line.startsWith('>')) {
      flush();
      const quoted: string[] = [];
      for (; i < lines.length && lines[i].startsWith('>'); i++) quoted.push(lines[i].replace(/^>\s?/, ''));
      i--;
      out.push({ t: 'quote', c: inlineLines(quoted) });
      continue;
    }
    para.push(line);
  }
  flush();
  return out;
}

// lastCloser is the last line that could close a fence, so a fence without partner costs no search.
function codeBlockAt(lines: string[], i: number, lastCloser: number): { node: Node; end: number } | undefined {
  const line = lines[i];
  if (FENCE_OPEN.test(line)) {
    for (let j = i + 1; j <= lastCloser; j++) {
      const closing = lines[j].trimEnd();
      if (!closing.endsWith(FENCE)) continue;
      const body = lines.slice(i + 1, j);
      const before = closing.slice(0, -FENCE.length);
      if (before.trim() !== '') body.push(before);
      return { node: { t: 'pre', lang: line.slice(FENCE.length).trim(), v: body.join('\n') }, end: j };
    }
    return undefined;
  }
  const trimmed = line.trimEnd();
  if (trimmed.length > 2 * FENCE.length && trimmed.endsWith(FENCE)) {
    return { node: { t: 'pre', lang: '', v: trimmed.slice(FENCE.length, -FENCE.length) }, end: i };
  }
  return undefined;
}

function inlineLines(lines: string[]): Node[] {
  const out: Node[] = [];
  lines.forEach((line, n) => {
    if (n > 0) out.push({ t: 'br' });
    out.push(...parseInline(line, 0, new Set()));
  });
  return out;
}

// ---- inline ----

const ESCAPABLE = new Set('\\*_~`|[]()<>@#\u2016');
// Characters at which some rule may start; everything else is copied in runs.
const SPECIAL = new Set('\\`<@[h*~|\u2016_');
const EMPHASIS: ReadonlyArray<readonly [string, 'b' | 's' | 'spoiler' | 'i']> = [
  ['**', 'b'],
  ['~~', 's'],
  ['||', 'spoiler'],
  ['\u2016', 'spoiler'],
  ['*', 'i'],
  ['_', 'i'],
];
const MENTION = /<@(\d{1,20})>/y;
const BARE_URL = /https?:\/\/[^\s<>"'`]+/y;
const TRAILING = new Set('.,;:!?)');
const WORD = /[\p{L}\p{N}_]/u;
const SPACE = /\s/;

function isWord(ch: string | undefined): boolean {
  return ch !== undefined && WORD.test(ch);
}

// The last "](" ... ")" pair looked at: every "[" before that "](" finds the same pair, so a run of
// brackets in front of one refused address is checked once, not once per bracket.
interface LinkMemo {
  mid: number;
  end: number;
  href: string | undefined;
}

interface Walk {
  text: string;
  depth: number;
  closed: Set<string>;
  memo?: LinkMemo;
}

export function parseInline(text: string, depth: number, closed: Set<string>): Node[] {
  const walk: Walk = { text, depth, closed };
  const out: Node[] = [];
  let literal = '';
  const emit = (node: Node) => {
    if (literal) out.push({ t: 'text', v: literal });
    literal = '';
    out.push(node);
  };

  let i = 0;
  while (i < text.length) {
    const ch = text[i];
    if (!SPECIAL.has(ch)) {
      let j = i + 1;
      while (j < text.length && !SPECIAL.has(text[j])) j++;
      literal += text.slice(i, j);
      i = j;
      continue;
    }
    const step = ruleAt(walk, i);
    if (step) {
      if (step.node) emit(step.node);
      else literal += step.literal;
      i = step.next;
    } else {
      literal += ch;
      i++;
    }
  }
  if (literal) out.push({ t: 'text', v: literal });
  return out;
}

type Step = { node?: Node; literal?: string; next: number };

function ruleAt(walk: Walk, i: number): Step | undefined {
  const { text, depth, closed } = walk;
  const ch = text[i];
  if (ch === '\\') {
    const next = text[i + 1];
    return next !== undefined && ESCAPABLE.has(next) ? { literal: next, next: i + 2 } : undefined;
  }
  if (ch === '`') return inlineCode(text, i, closed);
  if (ch === '<') {
    MENTION.lastIndex = i;
    const m = MENTION.exec(text);
    return m ? { node: { t: 'mention', id: m[1] }, next: i + m[0].length } : undefined;
  }
  if (ch === '@') {
    if (text.startsWith('@everyone', i) && (i === 0 || SPACE.test(text[i - 1]))) {
      return { node: { t: 'everyone' }, next: i + '@everyone'.length };
    }
    return undefined;
  }
  if (ch === '[') {
    const step = depth < MAX_DEPTH ? labelledLink(walk, i) : undefined;
    if (step) return step;
  }
  if (ch === 'h') return bareLink(text, i);
  return depth < MAX_DEPTH ? emphasis(text, i, depth, closed) : undefined;
}

function inlineCode(text: string, i: number, closed: Set<string>): Step | undefined {
  if (closed.has('`')) return undefined;
  const end = text.indexOf('`', i + 1);
  if (end < 0) {
    closed.add('`');
    return undefined;
  }
  if (end === i + 1) return { literal: '``', next: end + 1 };
  return { node: { t: 'code', v: text.slice(i + 1, end) }, next: end + 1 };
}

function labelledLink(walk: Walk, i: number): Step | undefined {
  const { text, depth, closed } = walk;
  if (closed.has(']') || closed.has(')')) return undefined;
  let memo = walk.memo;
  if (!memo || i >= memo.mid) {
    const mid = text.indexOf('](', i + 1);
    if (mid < 0) {
      closed.add(']');
      return undefined;
    }
    const end = text.indexOf(')', mid + 2);
    if (end < 0) {
      // No later "[" can find a ")" either: its "](" lies at or after this one.
      closed.add(')');
      return undefined;
    }
    memo = walk.memo = { mid, end, href: safeUrl(text.slice(mid + 2, end)) };
  }
  const { mid, end, href } = memo;
  if (href === undefined) return undefined;
  return { node: { t: 'link', href, c: parseInline(text.slice(i + 1, mid), depth + 1, new Set()) }, next: end + 1 };
}

function bareLink(text: string, i: number): Step | undefined {
  if (i > 0 && (isWord(text[i - 1]) || text[i - 1] === '/')) return undefined;
  if (!text.startsWith('http://', i) && !text.startsWith('https://', i)) return undefined;
  const window = text.slice(i, i + MAX_BARE_URL);
  BARE_URL.lastIndex = 0;
  const m = BARE_URL.exec(window);
  if (!m) return undefined;
  let url = m[0];
  while (url.length > 0 && TRAILING.has(url[url.length - 1])) url = url.slice(0, -1);
  const href = safeUrl(url);
  if (href === undefined) return undefined;
  return { node: { t: 'link', href, c: [{ t: 'text', v: url }] }, next: i + url.length };
}

function emphasis(text: string, i: number, depth: number, closed: Set<string>): Step | undefined {
  for (const [marker, tag] of EMPHASIS) {
    if (!text.startsWith(marker, i) || closed.has(marker)) continue;
    if (marker === '_' && isWord(text[i - 1])) continue;
    const start = i + marker.length;
    const end = text.indexOf(marker, start);
    if (end < 0) {
      closed.add(marker);
      continue;
    }
    if (end === start) continue;
    if (marker === '_' && isWord(text[end + 1])) continue;
    return { node: { t: tag, c: parseInline(text.slice(start, end), depth + 1, new Set()) }, next: end + marker.length };
  }
  return undefined;
}

export type MentionResolver = (id: string) => string | undefined;

export function plainText(nodes: readonly Node[], resolve?: MentionResolver): string {
  let out = '';
  for (const node of nodes) {
    switch (node.t) {
      case 'text':
      case 'code':
      case 'pre':
        out += node.v;
        break;
      case 'br':
        out += ' ';
        break;
      case 'mention':
        out += '@' + (resolve?.(node.id) ?? '…');
        break;
      case 'everyone':
        out += '@everyone';
        break;
      case 'spoiler':
        out += '\u2592\u2592\u2592';
        break;
      default:
        out += plainText(node.c, resolve);
    }
  }
  return out;
}
