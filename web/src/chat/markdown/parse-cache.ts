// Parsed trees by message text. A list that builds its rows again (scrolling back over the same
// messages, a reply quoting one on screen) then parses each text once. The trees are shared, so
// callers only read them.
import { parseMessage, type Node } from './parse';

export const PARSED_KEPT = 1000;

const parsed = new Map<string, readonly Node[]>();

export function parsedMessage(text: string): Node[] {
  let nodes = parsed.get(text);
  if (nodes === undefined) {
    nodes = parseMessage(text);
    // The oldest entry goes first: a Map keeps insertion order.
    if (parsed.size >= PARSED_KEPT) parsed.delete(parsed.keys().next().value as string);
    parsed.set(text, nodes);
  }
  return nodes as Node[];
}

/** Lets go of every kept tree (the memory saver, while the window is hidden). */
export function clearParsed(): void {
  parsed.clear();
}
