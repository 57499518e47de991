import { ApiError, failureCode, isAbort } from './api-error';

export interface RequestOptions {
  method?: string;
  headers?: Record<string, string>;
  body?: unknown;
  raw?: BodyInit;
  signal?: AbortSignal;
}

export interface UploadFile {
  name: string;
  type: string;
  size: number;
}

export interface Upload<T> {
  promise: Promise<T>;
  abort: () => void;
}

const ID = /^[0-9]{1,20}$/;

/** An id for a path or query: a decimal string of up to 20 digits, nothing else. */
export function id(value: string): string {
  if (typeof value !== 'string' || !ID.test(value)) throw new ApiError('invalid_id', 0);
  return value;
}

/** A path template whose inserted values are each encoded as one segment. */
export function path(parts: TemplateStringsArray, ...values: (string | number)[]): string {
  return parts.reduce((out, part, i) => out + part + (i < values.length ? encodeURIComponent(String(values[i])) : ''), '');
}

/** A query string from the given values; absent ones are left out. */
export function query(values: Record<string, string | number | undefined | null>): string {
  const params = new URLSearchParams();
  for (const [key, value] of Object.entries(values)) if (value !== undefined && value !== null) params.append(key, String(value));
  const text = params.toString();
  return text === '' ? '' : `?${text}`;
}

function parse(text: string): unknown {
  if (text === '') return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export class RestClient {
  base = '';
  token: string | null = null;
  cookieSession = false;
  onUnauthorized: (() => void) | null = null;
  defaultHeaders: Record<string, string> = {};

  get authed(): boolean {
    return this.token !== null || this.cookieSession;
  }

  // Every request address is checked against the server's own origin, so that a path can never
  // carry the bearer token to another host.
  private endpoint(apiPath: string): string {
    const origin = this.base;
    const url = origin === '' || !apiPath.startsWith('/') ? null : new URL(`${origin}/api/v1${apiPath}`);
    if (!url || url.origin !== origin) throw new ApiError('invalid_server', 0);
    return url.href;
  }

  private authHeaders(): Record<string, string> {
    return this.token !== null ? { Authorization: `Bearer ${this.token}` } : {};
  }

  async request<T = unknown>(apiPath: string, options: RequestOptions = {}): Promise<T> {
    const address = this.endpoint(apiPath);
    const headers: Record<string, string> = { ...this.defaultHeaders, ...options.headers, ...this.authHeaders() };
    let body: BodyInit | undefined;
    if (options.body !== undefined) {
      headers['Content-Type'] = 'application/json';
      body = JSON.stringify(options.body);
    } else if (options.raw !== undefined) {
      body = options.raw;
    }
    const method = options.method ?? (body !== undefined ? 'POST' : 'GET');
    let response: Response;
    try {
      response = await fetch(address, { method, headers, body, signal: options.signal, credentials: 'omit' });
    } catch (error) {
      if (isAbort(error)) throw error;
      throw new ApiError('network', 0);
    }
    if (response.status === 204) return undefined as T;
    let text: string;
    try {
      text = await response.text();
    } catch (error) {
      if (isAbort(error)) throw error;
      throw new ApiError('network', 0);
    }
    const answer = parse(text);
    if (!response.ok) {
      if (response.status === 401 && this.authed && this.onUnauthorized) this.onUnauthorized();
      throw new ApiError(failureCode(answer, response.status), response.status);
    }
    return answer as T;
  }

  get<T = unknown>(apiPath: string, signal?: AbortSignal): Promise<T> {
    return this.request<T>(apiPath, { method: 'GET', signal });
  }

  post<T = unknown>(apiPath: string, body?: unknown): Promise<T> {
    return this.request<T>(apiPath, { method: 'POST', body });
  }

  patch<T = unknown>(apiPath: string, body?: unknown): Promise<T> {
    return this.request<T>(apiPath, { method: 'PATCH', body });
  }

  put<T = unknown>(apiPath: string, body?: unknown): Promise<T> {
    return this.request<T>(apiPath, { method: 'PUT', body });
  }

  del<T = unknown>(apiPath: string): Promise<T> {
    return this.request<T>(apiPath, { method: 'DELETE' });
  }

  login<T = unknown>(body: unknown): Promise<T> {
    return this.post<T>('/auth/login', body);
  }

  register<T = unknown>(body: unknown): Promise<T> {
    return this.post<T>('/auth/register', body);
  }

  /** The address of a server file: absolute addresses stay, others hang below the origin. */
  url(address: string): string {
    return address.startsWith('http') ? address : `${this.base}${address}`;
  }

  /** Sends one attachment with progress; a file over the server's limit is refused before sending. */
  upload<T = unknown>(
    channelId: string,
    file: UploadFile & Blob,
    uploadBytes: number,
    onProgress?: (fraction: number) => void,
  ): Upload<T> {
    const xhr = new XMLHttpRequest();
    const promise = new Promise<T>((resolve, reject) => {
      if (file.size > uploadBytes) return reject(new ApiError('file_too_large', 413));
      const address = this.endpoint(path`/channels/${id(channelId)}/attachments`);
      xhr.open('POST', address);
      const headers = {
        ...this.defaultHeaders,
        ...this.authHeaders(),
        'X-Filename': encodeURIComponent(file.name),
        'Content-Type': file.type || 'application/octet-stream',
      };
      for (const [name, value] of Object.entries(headers)) xhr.setRequestHeader(name, value);
      xhr.upload.onprogress = (event) => {
        if (event.lengthComputable && event.total > 0) onProgress?.(event.loaded / event.total);
      };
      xhr.onload = () => {
        const answer = parse(xhr.responseText);
        if (xhr.status >= 200 && xhr.status < 300) resolve(answer as T);
        else reject(new ApiError(failureCode(answer, xhr.status), xhr.status));
      };
      xhr.onerror = () => reject(new ApiError('network', 0));
      xhr.onabort = () => reject(new ApiError('aborted', 0));
      xhr.send(file);
    });
    return { promise, abort: () => xhr.abort() };
  }
}

export const rest = new RestClient();
