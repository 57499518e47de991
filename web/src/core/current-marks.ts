// The page's marks of the current item (aria-current), kept for the screen reader inside the shell.
// The program's web engine hands aria-current to no one (Chromium gives it to the reader as a state
// of the item), so there the page also describes each current item as current: the description is
// one of the few things the engine passes on as it is.

// Set on an element whose description the page wrote here, so that it is taken back with the mark.
const OURS = 'data-current-described';

function mark(element: Element, word: string): void {
  const current = element.getAttribute('aria-current');
  const ours = element.hasAttribute(OURS);
  if (current !== null && current !== 'false') {
    // A description of the element's own stands (aria-describedby would win over it anyway).
    if (!ours && (element.hasAttribute('aria-description') || element.hasAttribute('aria-describedby'))) return;
    element.setAttribute('aria-description', word);
    element.setAttribute(OURS, '');
  } else if (ours) {
    element.removeAttribute('aria-description');
    element.removeAttribute(OURS);
  }
}

/** Describes the current items under `root` as `word()` until the returned function is called. */
export function describeCurrent(root: Element, word: () => string): () => void {
  const scan = (node: Node) => {
    if (!(node instanceof Element)) return;
    if (node.hasAttribute('aria-current')) mark(node, word());
    for (const element of node.querySelectorAll('[aria-current]')) mark(element, word());
  };
  scan(root);
  const observer = new MutationObserver((records) => {
    for (const record of records) {
      if (record.type === 'attributes') mark(record.target as Element, word());
      else for (const node of record.addedNodes) scan(node);
    }
  });
  observer.observe(root, { subtree: true, childList: true, attributes: true, attributeFilter: ['aria-current'] });
  return () => observer.disconnect();
}
