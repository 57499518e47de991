// Bounds for tests that wait for what they check. The defaults (1 s for a wait, 5 s for a test)
// are met on a quiet machine but not beside a full build or other suites; a wait that holds ends
// as soon as its check passes, so longer bounds cost nothing there.
import { configure } from '@testing-library/svelte';
import { vi } from 'vitest';

const WAIT_MS = 10_000;

configure({ asyncUtilTimeout: WAIT_MS });

const waitFor = vi.waitFor.bind(vi);
vi.waitFor = ((callback: Parameters<typeof waitFor>[0], options?: Parameters<typeof waitFor>[1]) =>
  waitFor(callback, typeof options === 'number' ? options : { timeout: WAIT_MS, ...options })) as typeof vi.waitFor;

// jsdom has no workers: code blocks are coloured a task later on the test's own thread.
import { useColourWorker } from './chat/markdown/highlight';
import { inPageColourWorker } from './chat/markdown/fixtures/in-page-colour';
useColourWorker(inPageColourWorker);
