const CANDIDATES = '[autofocus], input:not([disabled]), select, textarea, button:not([disabled]), [tabindex="0"]';

/** Where the focus goes when a sheet opens with the focus on its own body. */
export function firstFocusTarget(body: ParentNode): HTMLElement | null {
  return body.querySelector<HTMLElement>(CANDIDATES);
}
