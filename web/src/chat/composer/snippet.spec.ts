import { describe, expect, it } from 'vitest';
import { snippetFile } from './snippet';

const read = (file: File) =>
  new Promise<string>((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as string);
    reader.onerror = () => reject(reader.error);
    reader.readAsText(file);
  });

describe('snippetFile', () => {
  it.each([
    ['a git diff', 'diff --git a/x b/x\nindex 1..2\n', 'diff'],
    ['a unified diff', 'notes\n--- a/file.txt\n+++ b/file.txt\n-old\n+new', 'diff'],
    ['a hunk header', 'some text\n@@ -1,3 +1,4 @@\n line', 'diff'],
    ['a JSON object', '  {"a": [1, 2, {"b": null}]}\n', 'json'],
    ['a JSON array', '[1, 2, 3]', 'json'],
    ['braces that are no JSON', '{ not: json }', 'txt'],
    ['JSON after other text', 'x {"a": 1}', 'txt'],
    ['a lone marker line', '--- a/file.txt\nno plus line', 'txt'],
    ['markers without names', '--- \n+++ \n', 'txt'],
    ['a hunk without a number', '@@ -x @@', 'txt'],
    ['plain prose', 'Dear all,\nhere is the log.', 'txt'],
    ['a diff marker past the first 2000 characters', `${'x'.repeat(2000)}\ndiff --git a/x b/x`, 'txt'],
  ])('%s becomes snippet.$2', async (_, text, kind) => {
    const types: Record<string, string> = { diff: 'text/x-diff', json: 'application/json', txt: 'text/plain' };
    const file = snippetFile(text);
    expect(file.name).toBe(`snippet.${kind}`);
    expect(file.type).toBe(`${types[kind]};charset=utf-8`);
    expect(await read(file)).toBe(text);
  });

  it('keeps non-ASCII text intact in UTF-8', async () => {
    const file = snippetFile('Grüße 😀');
    expect(file.size).toBe(12);
    expect(await read(file)).toBe('Grüße 😀');
  });
});
