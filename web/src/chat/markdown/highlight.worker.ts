// The colouring worker: one text at a time, answered by its request number. The page ends the
// worker when a text takes too long, so nothing here needs to watch the time.
import { colour } from './colour';
import type { Run } from './runs';

export interface ColourRequest {
  id: number;
  code: string;
  lang: string;
}
export interface ColourAnswer {
  id: number;
  runs: Run[] | null;
}

const scope = globalThis as unknown as { onmessage: ((event: MessageEvent<ColourRequest>) => void) | null; postMessage(answer: ColourAnswer): void };

scope.onmessage = ({ data }) => {
  let runs: Run[] | null = null;
  try {
    runs = colour(data.code, data.lang);
  } catch {
    /* the text stays plain */
  }
  scope.postMessage({ id: data.id, runs });
};
