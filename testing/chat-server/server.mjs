#!/usr/bin/env node
// Starts the chat server double: node server.mjs [--port N] [--origin URL]... [--name TEXT] [--signup MODE]
import { createChatServer } from './lib/app.mjs';

function parseArgs(argv) {
  const options = { port: 0, origins: null };
  for (let i = 0; i < argv.length; i++) {
    const value = argv[i + 1];
    switch (argv[i]) {
      case '--port':
        if (!/^\d{1,5}$/.test(value ?? '') || Number(value) > 65535) throw new Error(`bad port: ${value}`);
        options.port = Number(value);
        i++;
        break;
      case '--origin':
        (options.origins ??= []).push(value);
        i++;
        break;
      case '--name':
        options.name = value;
        i++;
        break;
      case '--signup':
        if (!['invite', 'closed', 'admin'].includes(value)) throw new Error(`bad signup mode: ${value}`);
        options.signup = value;
        i++;
        break;
      default:
        throw new Error(`unknown argument: ${argv[i]}`);
    }
  }
  return options;
}

try {
  const server = await createChatServer(parseArgs(process.argv.slice(2)));
  // The first line is the address; scripts that start the server read it.
  process.stdout.write(`${server.origin}\n`);
  const stop = () => server.close().then(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
} catch (error) {
  process.stderr.write(`chat-server: ${error.message}\n`);
  process.exit(2);
}
