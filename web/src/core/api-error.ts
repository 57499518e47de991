/** A failed request: the server's error code or one of the page's own, and the HTTP status (0 without a response). */
export class ApiError extends Error {
  readonly code: string;
  readonly status: number;

  constructor(code: string, status: number) {
    super(code);
    this.name = 'ApiError';
    this.code = code;
    this.status = status;
  }
}

export function errorCode(error: unknown): string {
  return error instanceof ApiError ? error.code : 'unknown';
}

export function isAbort(error: unknown): boolean {
  return typeof error === 'object' && error !== null && (error as { name?: unknown }).name === 'AbortError';
}

/** The code inside a failure answer's `error` object, else "http_" and the status. */
export function failureCode(body: unknown, status: number): string {
  if (typeof body === 'object' && body !== null) {
    const error = (body as { error?: unknown }).error;
    if (typeof error === 'object' && error !== null) {
      const code = (error as { code?: unknown }).code;
      if (typeof code === 'string' && code !== '') return code;
    }
  }
  return `http_${status}`;
}
