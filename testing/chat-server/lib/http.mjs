// Request plumbing: routing by method and path template, JSON bodies, error answers, CORS.

export class HttpError extends Error {
  constructor(status, code, message = code) {
    super(message);
    this.status = status;
    this.code = code;
  }
}

export const fail = (status, code, message) => {
  throw new HttpError(status, code, message);
};

export const ID = /^[0-9]{1,20}$/;

export class Router {
  #routes = [];

  /** Adds a route; `{name}` segments match one decoded path segment each. */
  add(method, template, handler, { raw = false } = {}) {
    const names = [];
    const pattern = template
      .split('/')
      .map((part) => {
        const m = /^\{(\w+)\}$/.exec(part);
        if (!m) return part.replace(/[.*+?^$()|[\]\\@]/g, '\\$&');
        names.push(m[1]);
        return '([^/]+)';
      })
      .join('/');
    this.#routes.push({ method, regex: new RegExp(`^${pattern}$`), names, handler, raw });
    return this;
  }

  match(method, path) {
    let pathMatched = false;
    for (const route of this.#routes) {
      const m = route.regex.exec(path);
      if (!m) continue;
      pathMatched = true;
      if (route.method !== method) continue;
      const params = {};
      try {
        route.names.forEach((name, i) => {
          params[name] = decodeURIComponent(m[i + 1]);
        });
      } catch {
        throw new HttpError(400, 'invalid_path');
      }
      return { handler: route.handler, raw: route.raw, params };
    }
    return pathMatched ? { methodNotAllowed: true } : null;
  }
}

export function readBody(req, limit) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    let over = false;
    req.on('data', (chunk) => {
      size += chunk.length;
      if (size > limit) over = true;
      else chunks.push(chunk);
    });
    req.on('end', () => (over ? reject(new HttpError(413, 'file_too_large')) : resolve(Buffer.concat(chunks))));
    req.on('error', reject);
  });
}

export function parseJson(buffer) {
  if (buffer.length === 0) return undefined;
  try {
    return JSON.parse(buffer.toString('utf8'));
  } catch {
    throw new HttpError(400, 'invalid_json');
  }
}

export function corsHeaders(origin, allowed) {
  if (!origin || !allowed(origin)) return {};
  return {
    'Access-Control-Allow-Origin': origin,
    'Access-Control-Allow-Methods': 'GET, POST, PUT, PATCH, DELETE, OPTIONS',
    'Access-Control-Allow-Headers': 'Authorization, Content-Type, X-Filename',
    'Access-Control-Max-Age': '600',
    Vary: 'Origin',
  };
}

/** An answer of stored bytes rather than JSON. */
export class FileAnswer {
  constructor(bytes, headers) {
    this.bytes = bytes;
    this.headers = headers;
  }
}

export function send(res, status, body, headers = {}) {
  if (res.headersSent || res.destroyed) return;
  if (body instanceof FileAnswer) {
    res.writeHead(status, { ...body.headers, 'Content-Length': body.bytes.length, ...headers });
    res.end(body.bytes);
    return;
  }
  if (status === 204 || body === undefined) {
    res.writeHead(status, headers);
    res.end();
    return;
  }
  const text = typeof body === 'string' ? body : JSON.stringify(body);
  const type = typeof body === 'string' ? 'text/plain; charset=utf-8' : 'application/json';
  res.writeHead(status, { 'Content-Type': type, 'Content-Length': Buffer.byteLength(text), ...headers });
  res.end(text);
}

export const errorBody = (code, message = code) => ({ error: { code, message } });
