// jsdom has no modal dialogs. This gives <dialog> the part the page relies on: showModal and close
// toggle `open`, and close fires "close" on a later task as browsers do.
export function installDialog(): void {
  const proto = HTMLDialogElement.prototype as HTMLDialogElement & { __qmDialog?: true };
  if (typeof proto.showModal === 'function') return;
  proto.__qmDialog = true;
  proto.showModal = function (this: HTMLDialogElement) {
    this.setAttribute('open', '');
  };
  proto.show = proto.showModal;
  proto.close = function (this: HTMLDialogElement) {
    if (!this.hasAttribute('open')) return;
    this.removeAttribute('open');
    setTimeout(() => this.dispatchEvent(new Event('close')), 0);
  };
  Object.defineProperty(proto, 'open', {
    get(this: HTMLDialogElement) {
      return this.hasAttribute('open');
    },
    configurable: true,
  });
}
