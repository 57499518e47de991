// The web view's own context menu (reload, inspect, back) means nothing in a desktop program; it
// stays only where the user edits or has selected text, so copy and paste keep working.

function isEditable(element: Element | null): boolean {
  for (let node = element; node; node = node.parentElement) {
    const tag = node.tagName;
    if (tag === 'INPUT' || tag === 'TEXTAREA') return true;
    const editable = node.getAttribute('contenteditable');
    if (editable === '' || editable === 'true') return true;
  }
  return false;
}

export function keepsNativeMenu(target: EventTarget | null, selection: string): boolean {
  if (selection.trim() !== '') return true;
  const element = target instanceof Element ? target : target instanceof Node ? target.parentElement : null;
  return isEditable(element);
}

export function installContextMenuRule(target: Window = window): void {
  target.addEventListener('contextmenu', (event) => {
    const selection = target.getSelection()?.toString() ?? '';
    if (!keepsNativeMenu(event.target, selection)) event.preventDefault();
  });
}
