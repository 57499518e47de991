// Desktop toasts as every part of the page sees them: show and clear through whoever holds the
// native side (the desktop notifier while it runs), and activations handed to the parts that
// registered for them, so those parts need not know the notifier.
import type { NativeBridge, Toast } from './bridge';

export type ToastHandler = (args: string) => boolean;

export type ToastSink = Pick<typeof NativeBridge, 'notifyShow' | 'notifyClear'>;

const handlers: ToastHandler[] = [];
let sink: ToastSink | null = null;

/** Puts the native side in place (or takes it away with null). */
export function useToastSink(next: ToastSink | null): void {
  sink = next;
}

/** Adds a handler for toast activations the notifier does not take itself; first registered asks first. */
export function registerToastHandler(handler: ToastHandler): () => void {
  handlers.push(handler);
  return () => {
    const index = handlers.indexOf(handler);
    if (index >= 0) handlers.splice(index, 1);
  };
}

/** Hands an activation to the registered handlers until one takes it; answers whether one did. */
export function offerToastActivation(args: string): boolean {
  for (const handler of [...handlers]) if (handler(args)) return true;
  return false;
}

/** Shows a toast through the running notifier; outside the shell, or before it starts, nothing. Failures are ignored. */
export function showToast(toast: Toast): void {
  sink?.notifyShow(toast).catch(() => {});
}

/** Removes the toasts of a tag; failures are ignored. */
export function clearToast(tag: string): void {
  sink?.notifyClear(tag).catch(() => {});
}
