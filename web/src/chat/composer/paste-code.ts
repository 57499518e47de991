// Pasted shell commands and code become fenced code blocks, so that they keep their form and are
// not read as markup. The judgement is line by line and deliberately cheap.
import { SNIPPET_MAX_BYTES, codePoints, utf8Bytes } from './text-limits';

export interface DetectedCode {
  /** The fenced block to insert. */
  text: string;
  lang: 'bash' | 'powershell' | '';
}

const FENCE = '```';
const MAX_CHARS = 3800;

const CMDLET = /^[A-Z][a-z]+-[A-Z][A-Za-z]+/;
const POWERSHELL_START = /^(?:\$env:|(?:iex|irm|iwr)(?![\w-]))/;
const PROMPT = /^(?:\$[ \t]+|>[ \t]+|PS[^>]*>[ \t]*)/;

const ALWAYS_COMMANDS = [
  'sudo', 'curl', 'wget', 'iex', 'irm', 'iwr', 'npm', 'npx', 'pnpm', 'winget', 'choco', 'pip', 'pip3', 'pipx',
  'docker', 'kubectl', 'systemctl', 'journalctl', 'cargo', 'rustup', 'dotnet', 'pwsh', 'apt-get',
];

const ARGUMENT_COMMANDS = [
  'sudo', 'curl', 'wget', 'iex', 'irm', 'iwr', 'npm', 'npx', 'pnpm', 'yarn', 'bun', 'git', 'gh', 'docker', 'kubectl',
  'apt', 'apt-get', 'brew', 'winget', 'choco', 'scoop', 'pip', 'pip3', 'pipx', 'python', 'python3', 'py', 'node',
  'deno', 'cargo', 'rustup', 'go', 'dotnet', 'java', 'mvn', 'gradle', 'ssh', 'scp', 'rsync', 'chmod', 'chown',
  'mkdir', 'rm', 'cp', 'mv', 'cd', 'ls', 'cat', 'echo', 'export', 'set', 'setx', 'source', 'systemctl',
  'journalctl', 'powershell', 'pwsh', 'cmd', 'reg', 'netsh', 'ping', 'tracert', 'nslookup', 'make', 'cmake',
  'terraform', 'ansible', 'claude', 'codex',
];

const words = (list: readonly string[]) => list.map((word) => word.replace(/-/g, '\\-')).join('|');
// A word of the list as a whole word: "npm" is no start of "npmrc", "apt" none of "apt-get".
const ALWAYS = new RegExp(`^(?:${words(ALWAYS_COMMANDS)})(?![\\w-])`);
const WITH_ARGUMENT = new RegExp(`^(?:${words(ARGUMENT_COMMANDS)})(?=\\s|$)`);
const ARGUMENT = /\s(?:--?\w|\/|\.\/|\.\.\/|~\/|\$|\w+=|[\w.-]*\w\.[a-z0-9]{1,5}(?![A-Za-z0-9]))|[|&;<>]|:\/\//;

const CODE_WORDS =
  /^(?:import|export|from|def|class|function|const|let|var|return|if|for|while|fn|pub|func|package|#include|using|public|private)(?![\w-])/;
const INDENTED = /^(?: {2,}|\t)[ \t]*\S/;

function withoutPrompt(line: string): string {
  return line.replace(PROMPT, '');
}

export function isCommandLine(line: string): boolean {
  const trimmed = line.trim();
  if (CMDLET.test(trimmed) || POWERSHELL_START.test(trimmed)) return true;
  const command = withoutPrompt(trimmed);
  if (ALWAYS.test(command)) return true;
  return WITH_ARGUMENT.test(command) && (ARGUMENT.test(command) || /^\$\s/.test(trimmed));
}

function isPowerShellLine(line: string): boolean {
  const command = withoutPrompt(line.trim());
  return CMDLET.test(command) || POWERSHELL_START.test(command) || /\biex\s*\(/.test(line);
}

function isCodeLike(line: string): boolean {
  const start = line.trimStart();
  return (
    /[;{}][ \t]*$/.test(line) || CODE_WORDS.test(start) || line.includes('=>') || start.startsWith('//') || start.startsWith('#!')
  );
}

export function fenced(text: string, lang: DetectedCode['lang']): string {
  return `${FENCE}${lang}\n${text}\n${FENCE}`;
}

/** A fenced block for text that reads as shell commands or code; nothing for anything else. */
export function detectCode(pasted: string): DetectedCode | null {
  const text = pasted.replace(/\r\n?/g, '\n').replace(/^\n+/, '').replace(/\s+$/, '');
  if (text === '' || text.includes(FENCE) || text.length > MAX_CHARS) return null;
  if (/^https?:\/\/\S+$/.test(text.trim())) return null;
  const lines = text.split('\n').filter((line) => line.trim() !== '');
  if (lines.length === 0) return null;

  if (lines.every(isCommandLine)) {
    const lang = lines.some(isPowerShellLine) ? 'powershell' : 'bash';
    return { text: fenced(text, lang), lang };
  }
  if (lines.length < 3) return null;
  const codeLike = lines.filter(isCodeLike).length;
  const indented = lines.filter((line) => INDENTED.test(line)).length;
  if (codeLike * 2 >= lines.length || (codeLike >= 2 && indented * 10 >= lines.length * 3)) {
    return { text: fenced(text, ''), lang: '' };
  }
  return null;
}

/** True when the text before the caret has opened a code fence that is not closed yet. */
export function insideOpenFence(before: string): boolean {
  return before.split(FENCE).length % 2 === 0;
}

export interface PasteInput {
  value: string;
  selectionStart: number;
  selectionEnd: number;
  pasted: string;
  limit: number;
  canAttach: boolean;
  editing: boolean;
}

export type PastePlan =
  | { action: 'normal' }
  /** Insert `insertion` in place of the selection; `original` is what Ctrl+Z puts back. */
  | { action: 'code'; insertion: string; original: string }
  | { action: 'snippet' }
  | { action: 'tooLarge' };

/** What a text paste into the composer turns into. */
export function planPaste(input: PasteInput): PastePlan {
  if (input.editing) return { action: 'normal' };
  const before = input.value.slice(0, input.selectionStart);
  const after = input.value.slice(input.selectionEnd);
  const rest = codePoints(before) + codePoints(after);
  if (rest + codePoints(input.pasted) > input.limit) {
    if (!input.canAttach) return { action: 'normal' };
    return utf8Bytes(input.pasted) > SNIPPET_MAX_BYTES ? { action: 'tooLarge' } : { action: 'snippet' };
  }
  if (insideOpenFence(before)) return { action: 'normal' };
  const code = detectCode(input.pasted);
  if (!code) return { action: 'normal' };
  const lead = before !== '' && !before.endsWith('\n') ? '\n' : '';
  const trail = after !== '' && !after.startsWith('\n') ? '\n' : '';
  const insertion = lead + code.text + trail;
  if (rest + codePoints(insertion) > input.limit) return { action: 'normal' };
  return { action: 'code', insertion, original: input.pasted };
}

export interface PastedBlock {
  insertion: string;
  original: string;
  /** Where the insertion began, the likeliest place to find it again. */
  at: number;
}

/** The range of a converted paste that is still in the text, preferring where it was put. */
export function findPastedBlock(value: string, block: PastedBlock): { start: number; end: number } | null {
  const start = value.startsWith(block.insertion, block.at) ? block.at : value.indexOf(block.insertion);
  return start < 0 ? null : { start, end: start + block.insertion.length };
}
