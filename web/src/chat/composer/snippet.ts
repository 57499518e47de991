// Over-long pastes travel as a text file; its kind lets the receiver's preview pick a highlighter.

export type SnippetKind = 'diff' | 'json' | 'txt';

const TYPES: Record<SnippetKind, string> = {
  diff: 'text/x-diff',
  json: 'application/json',
  txt: 'text/plain',
};

const DIFF_SCAN_CHARS = 2000;

function looksLikeDiff(head: string): boolean {
  const lines = head.split(/\r\n|\r|\n/);
  return lines.some(
    (line, i) =>
      line.startsWith('diff --git ') ||
      /^@@ -[0-9]/.test(line) ||
      (/^--- \S/.test(line) && i + 1 < lines.length && /^\+\+\+ \S/.test(lines[i + 1])),
  );
}

function looksLikeJson(text: string): boolean {
  const trimmed = text.trim();
  const bracketed = (trimmed.startsWith('{') && trimmed.endsWith('}')) || (trimmed.startsWith('[') && trimmed.endsWith(']'));
  if (!bracketed) return false;
  try {
    JSON.parse(trimmed);
    return true;
  } catch {
    return false;
  }
}

export function snippetKind(text: string): SnippetKind {
  if (looksLikeDiff(text.slice(0, DIFF_SCAN_CHARS))) return 'diff';
  return looksLikeJson(text) ? 'json' : 'txt';
}

export function snippetFile(text: string): File {
  const kind = snippetKind(text);
  return new File([text], `snippet.${kind}`, { type: `${TYPES[kind]};charset=utf-8` });
}
