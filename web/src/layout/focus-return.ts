/**
 * Takes the focus off what is about to be covered, and answers how to put it back: onto the same
 * element when it is still there and can take the focus again (not under something inert).
 */
export function holdFocus(doc: Document): () => void {
  const before = doc.activeElement;
  const held = before instanceof HTMLElement && before !== doc.body ? before : null;
  held?.blur();
  return () => {
    if (!held || !held.isConnected || held.closest('[inert]') !== null) return;
    const now = doc.activeElement;
    // Something that took the focus meanwhile keeps it (a dialog opened as the page closed).
    if (now !== null && now !== doc.body && !now.closest('[inert]')) return;
    held.focus({ preventScroll: true });
  };
}
