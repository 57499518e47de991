// A stand-in for the window shell's page interface. The page decides once, when its first module
// loads, whether it runs in the shell, so a test file installs this inside `vi.hoisted`:
//   const shell = await vi.hoisted(async () => (await import('../../test-support/fake-shell')).installFakeShell());

export type Answer = (args: Record<string, unknown> | undefined) => unknown;

export interface FakeShell {
  /** Every invoke, in order. */
  calls: { name: string; args: Record<string, unknown> | undefined }[];
  /** Answers by command name; a missing one answers null, a throwing one rejects with what it throws. */
  answers: Map<string, Answer>;
  /** Sends a native event to the page's listeners. */
  emit(event: string, payload: unknown): void;
  /** The commands invoked so far with the given name. */
  named(name: string): (Record<string, unknown> | undefined)[];
  listening(event: string): number;
  reset(): void;
}

export function installFakeShell(): FakeShell {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const shell: FakeShell = {
    calls: [],
    answers: new Map(),
    emit(event, payload) {
      for (const handler of [...(listeners.get(event) ?? [])]) handler(payload);
    },
    named(name) {
      return shell.calls.filter((call) => call.name === name).map((call) => call.args);
    },
    listening(event) {
      return listeners.get(event)?.size ?? 0;
    },
    reset() {
      shell.calls = [];
      shell.answers.clear();
    },
  };
  (window as unknown as { qmShell: unknown }).qmShell = {
    invoke: async (name: string, args?: Record<string, unknown>) => {
      shell.calls.push({ name, args });
      const answer = shell.answers.get(name);
      return answer ? answer(args) : null;
    },
    listen: async (event: string, handler: (payload: unknown) => void) => {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(handler);
      return () => set.delete(handler);
    },
    channel: () => ({}),
  };
  return shell;
}
