// What the colouring worker does with one text. The highlighter's patterns scan ahead from every
// position they try, so a text without the breaks they look for (one long word, thousands of empty
// lines) costs about the square of its length: 100 000 characters took one grammar over three
// minutes. Code beyond PIECE characters is therefore coloured in pieces cut at line ends, which
// keeps the cost about linear in the length; a string or comment that runs across a cut may lose its
// colour after it.
import { hljs } from './grammars';
import { MAX_HIGHLIGHT, runsFromHtml, textOf, type Run } from './runs';

export const PIECE = 10000;

/** The code cut into pieces of at most `size` characters, at a blank line or a line end where one is near. */
export function pieces(code: string, size = PIECE): string[] {
  const out: string[] = [];
  let start = 0;
  while (code.length - start > size) {
    const limit = start + size;
    const from = start + size / 2;
    let cut = code.lastIndexOf('\n\n', limit - 2);
    if (cut < from) cut = code.lastIndexOf('\n', limit - 1);
    if (cut < from) cut = limit - 1;
    cut += 1;
    // Never between the two halves of a surrogate pair.
    const before = code.charCodeAt(cut - 1);
    if (before >= 0xd800 && before <= 0xdbff) cut -= 1;
    out.push(code.slice(start, cut));
    start = cut;
  }
  out.push(code.slice(start));
  return out;
}

/** The coloured runs of the code, or null when colouring cannot help or would change the text. */
export function colour(code: string, lang: string): Run[] | null {
  const language = lang.trim().toLowerCase();
  if (!language || code.length > MAX_HIGHLIGHT || !hljs.getLanguage(language)) return null;
  const runs: Run[] = [];
  try {
    for (const piece of pieces(code)) runs.push(...runsFromHtml(hljs.highlight(piece, { language, ignoreIllegals: true }).value));
  } catch {
    return null;
  }
  return textOf(runs) === code ? runs : null;
}
