// The y-websocket Node server on 127.0.0.1 (a free port) for tests that join
// views of one board through it, with Node's own WebSocket for the clients
// (the page's test environment resolves "ws" to its browser stub), and a
// bounded wait.

import { createServer } from 'node:http';
import type { AddressInfo } from 'node:net';
import { createRequire } from 'node:module';
import { setupWSConnection } from '@y/websocket-server/utils';

const nodeRequire = createRequire(import.meta.url);
export const { WebSocket: NodeWebSocket, WebSocketServer } = nodeRequire('ws') as typeof import('ws');

export type BoardServer = { port: number; close(): Promise<void> };

export async function startBoardServer(): Promise<BoardServer> {
  const server = createServer((_req, res) => res.end('ok'));
  const wss = new WebSocketServer({ noServer: true });
  server.on('upgrade', (req, socket, head) => wss.handleUpgrade(req, socket, head, (ws) => setupWSConnection(ws, req, { gc: true })));
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', () => resolve()));
  return {
    port: (server.address() as AddressInfo).port,
    async close() {
      for (const client of wss.clients) client.terminate();
      wss.close();
      await new Promise<void>((resolve) => server.close(() => resolve()));
    }
  };
}

export async function waitFor(test: () => boolean, what: string, limitMs = 10_000): Promise<void> {
  const start = Date.now();
  while (!test()) {
    if (Date.now() - start > limitMs) throw new Error(`délai dépassé : ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}
