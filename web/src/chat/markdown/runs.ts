// The colouring of a code text as plain data: runs of text and spans with class names, which cross
// from the colouring worker to the page by structured copy and never pass through HTML there.

/** Code longer than this is shown plain. */
export const MAX_HIGHLIGHT = 100000;

export interface Span {
  /** Class names, each 1 to 40 letters, digits, "_" or "-", separated by blanks; may be empty. */
  cls: string;
  runs: Run[];
}
export type Run = string | Span;

const CLASS_NAME = /^[A-Za-z0-9_-]{1,40}$/;
const ENTITIES: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', '#x27': "'", '#39': "'" };
const TOKEN = /<span\b([^>]*)>|<\/span\s*>|<[^>]*>|&(amp|lt|gt|quot|#x27|#39);|[^<&]+|[<&]/g;

/**
 * Reads the highlighter's HTML: span elements keep only their plain class names, every other element
 * gives its text and nothing else, the five entities it writes are decoded.
 */
export function runsFromHtml(html: string): Run[] {
  const root: Span = { cls: '', runs: [] };
  const open: Span[] = [root];
  for (const match of html.matchAll(TOKEN)) {
    const [token, spanAttributes, entity] = match;
    const into = open[open.length - 1];
    if (spanAttributes !== undefined) {
      const classes = /\bclass\s*=\s*"([^"]*)"/.exec(spanAttributes)?.[1] ?? '';
      const span: Span = { cls: classes.split(/\s+/).filter((c) => CLASS_NAME.test(c)).join(' '), runs: [] };
      into.runs.push(span);
      open.push(span);
    } else if (token.startsWith('</span')) {
      if (open.length > 1) open.pop();
    } else if (token.length > 1 && token.startsWith('<')) {
      // Another element: its tags go, its text stays.
    } else {
      into.runs.push(entity !== undefined ? ENTITIES[entity] : token);
    }
  }
  return root.runs;
}

/** The text the runs show, which must be the code exactly. Spans nest only as deep as a grammar's modes. */
export function textOf(runs: readonly Run[]): string {
  let out = '';
  for (const run of runs) out += typeof run === 'string' ? run : textOf(run.runs);
  return out;
}

/** The runs that show the first `length` characters of their text. */
export function headOf(runs: readonly Run[], length: number): Run[] {
  return sliceOf(runs, 0, length);
}

/** The runs that show characters `start` to `end` (not included) of their text, in their spans. */
export function sliceOf(runs: readonly Run[], start: number, end: number): Run[] {
  const at = { chars: 0 };
  const cut = (list: readonly Run[]): Run[] => {
    const out: Run[] = [];
    for (const run of list) {
      if (at.chars >= end) break;
      if (typeof run === 'string') {
        const from = at.chars;
        at.chars += run.length;
        if (at.chars > start) out.push(run.slice(Math.max(0, start - from), end - from));
        continue;
      }
      const inner = cut(run.runs);
      if (inner.length > 0) out.push({ cls: run.cls, runs: inner });
    }
    return out;
  };
  return cut(runs);
}
