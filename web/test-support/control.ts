import { inject } from 'vitest';

// Speaks to the chat server double's control interface; shares nothing with the client code.
export const chatServer = (): string => inject('chatServer');

export async function control(method: string, path: string, body?: unknown): Promise<any> {
  const response = await fetch(`${chatServer()}/_control${path}`, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`control ${path}: ${response.status} ${text}`);
  return text === '' ? undefined : JSON.parse(text);
}
