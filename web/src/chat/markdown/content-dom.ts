// Builds the elements of a message from its node tree. Only elements, text nodes and attributes are
// created here: message text never reaches the page as HTML (no innerHTML or the like, ever).
// The trees are immutable and shared, so the result is plain DOM without per-node reactivity; the
// only live parts are the code blocks, which are components of their own.
import { mount, unmount, untrack } from 'svelte';
import type { MentionResolver, Node } from './parse';
import CodeBlock from './CodeBlock.svelte';
import { openLink } from './links';
import { plainName } from '../../core/strings/bidi';

type Mounted = ReturnType<typeof mount>;

interface Build {
  resolveMention?: MentionResolver;
  blocks: Mounted[];
}

/** Replaces what `root` holds with the content of `nodes`; the returned function unmounts the
 *  code blocks in it (call it before rebuilding or when the content goes away). */
export function buildContent(root: Element, nodes: Node[], resolveMention?: MentionResolver): () => void {
  // Most messages are one run of plain text: that needs no walk over the tree, nor a script object
  // for its text node.
  if (nodes.length === 1 && nodes[0].t === 'text') {
    root.textContent = nodes[0].v;
    return () => {};
  }
  if (root.firstChild) root.replaceChildren();
  const build: Build = { resolveMention, blocks: [] };
  appendNodes(root, nodes, build);
  const { blocks } = build;
  if (blocks.length === 0) return () => {};
  return () => {
    for (const block of blocks.splice(0)) void unmount(block);
  };
}

function appendNodes(parent: Element, list: Node[], build: Build): void {
  for (const node of list) appendNode(parent, node, build);
}

function appendNode(parent: Element, node: Node, build: Build): void {
  switch (node.t) {
    case 'text':
      parent.appendChild(document.createTextNode(node.v));
      return;
    case 'br':
      parent.appendChild(document.createElement('br'));
      return;
    case 'b':
      return wrap(parent, 'strong', node.c, build);
    case 'i':
      return wrap(parent, 'em', node.c, build);
    case 's':
      return wrap(parent, 's', node.c, build);
    case 'quote':
      return wrap(parent, 'blockquote', node.c, build);
    case 'spoiler':
      appendNodes(parent.appendChild(spoiler()), node.c, build);
      return;
    case 'code':
      parent.appendChild(textElement('code', 'inline-code', node.v));
      return;
    case 'pre':
      // Mounting reads no state of this build; the block's own effects belong to its own root.
      build.blocks.push(untrack(() => mount(CodeBlock, { target: parent, props: { code: node.v, lang: node.lang } })));
      return;
    case 'link':
      appendNodes(parent.appendChild(link(node.href)), node.c, build);
      return;
    case 'mention':
      // dir="auto" isolates the name from the message text around it.
      parent.appendChild(textElement('span', 'mention', `@${plainName(build.resolveMention?.(node.id) ?? '…')}`)).dir = 'auto';
      return;
    case 'everyone':
      parent.appendChild(textElement('span', 'mention', '@everyone'));
      return;
    default:
      return node satisfies never;
  }
}

function wrap(parent: Element, tag: string, children: Node[], build: Build): void {
  appendNodes(parent.appendChild(document.createElement(tag)), children, build);
}

function textElement(tag: string, className: string, text: string): HTMLElement {
  const el = document.createElement(tag);
  el.className = className;
  el.appendChild(document.createTextNode(text));
  return el;
}

function link(href: string): HTMLAnchorElement {
  const a = document.createElement('a');
  a.setAttribute('rel', 'noreferrer noopener');
  a.setAttribute('href', href);
  a.setAttribute('title', href);
  a.addEventListener('click', (event) => open(event, href));
  a.addEventListener('auxclick', (event) => {
    if (event.button === 1) open(event, href);
  });
  return a;
}

function open(event: MouseEvent, href: string): void {
  event.preventDefault();
  void openLink(href);
}

// The first click (or middle click) only reveals; links inside react from then on. Listening in the
// capture phase stops that first click before it reaches a link.
function spoiler(): HTMLButtonElement {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'spoiler';
  button.setAttribute('aria-expanded', 'false');
  const reveal = (event: MouseEvent) => {
    if (button.classList.contains('revealed')) return;
    if (event.type === 'auxclick' && event.button !== 1) return;
    button.classList.add('revealed');
    button.setAttribute('aria-expanded', 'true');
    event.preventDefault();
    event.stopPropagation();
  };
  button.addEventListener('click', reveal, true);
  button.addEventListener('auxclick', reveal, true);
  return button;
}
