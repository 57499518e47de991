// The desktop's tray host, xfce4-panel's systray started by `scripts/with-services --tray-host`: the
// StatusNotifierItem watcher and host that KDE, Xfce and most panels have. Reads the program's menu
// over dbusmenu the way a host does (the layout once, then only what the menu's signals say) and
// clicks its items with the event "clicked"; finds the program's icon in the panel for xdotool.
import { execFile, spawn } from 'node:child_process';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function run(command, args) {
  return new Promise((resolve, reject) => {
    execFile(command, args, { timeout: 10000 }, (error, stdout, stderr) =>
      error ? reject(new Error(`${command} ${args.join(' ')}: ${stderr || error.message}`)) : resolve(String(stdout)));
  });
}

// A call without an answer prints nothing.
const busctl = async (...args) => {
  const out = await run('busctl', ['--user', '--json=short', ...args]);
  return out.trim() ? JSON.parse(out) : null;
};

const WATCHER = ['org.kde.StatusNotifierWatcher', '/StatusNotifierWatcher', 'org.kde.StatusNotifierWatcher'];

/** The registered items, each as { service, path }. */
export async function registeredItems() {
  const { data } = await busctl('get-property', ...WATCHER, 'RegisteredStatusNotifierItems');
  return data.map((entry) => {
    const slash = entry.indexOf('/');
    return slash < 0 ? { service: entry, path: '/StatusNotifierItem' } : { service: entry.slice(0, slash), path: entry.slice(slash) };
  });
}

/** Waits for the first item the watcher knows of. */
export async function waitForItem(timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const items = await registeredItems().catch(() => []);
    if (items.length > 0) return items[0];
    if (Date.now() > deadline) throw new Error('no StatusNotifierItem registered with the tray host');
    await sleep(100);
  }
}

/** A dbusmenu layout node as plain values: { id, props, children }. */
function node([id, props, children]) {
  const plain = Object.fromEntries(Object.entries(props).map(([key, value]) => [key, value.data]));
  return { id, props: plain, children: children.map((child) => node(child.data)) };
}

/** dbusmenu hosts draw "__" as "_" and take a single "_" as the mark of the next letter's access key. */
export function drawnLabel(label) {
  let text = '';
  let accessKey = null;
  for (let i = 0; i < label.length; i++) {
    if (label[i] === '_' && i + 1 < label.length) {
      i++;
      if (label[i] !== '_' && accessKey === null) accessKey = label[i];
    }
    text += label[i];
  }
  return { text, accessKey };
}

/** Calls `onSignal` with each signal `service` sends on the session bus; answers the monitor to kill. */
export function monitorSignals(service, onSignal) {
  const monitor = spawn('busctl', ['--user', '--json=short', 'monitor', service], { stdio: ['ignore', 'pipe', 'ignore'] });
  let buffer = '';
  monitor.stdout.on('data', (chunk) => {
    buffer += chunk;
    const lines = buffer.split('\n');
    buffer = lines.pop();
    for (const line of lines) {
      let message;
      try {
        message = JSON.parse(line);
      } catch {
        continue;
      }
      if (message.type === 'signal') onSignal(message);
    }
  });
  return monitor;
}

/**
 * The program's menu as a host keeps it: read once with GetLayout, then changed only by
 * LayoutUpdated (read again) and ItemsPropertiesUpdated (applied), as the host hears them.
 */
export async function watchMenu(item) {
  const { data: menuPath } = await busctl('get-property', item.service, item.path, 'org.kde.StatusNotifierItem', 'Menu');
  const target = [item.service, menuPath, 'com.canonical.dbusmenu'];
  let root = null;
  let pending = Promise.resolve();
  const read = async () => {
    const { data } = await busctl('call', '--', ...target, 'GetLayout', 'iias', '0', '-1', '0');
    root = node(data[1]);
  };
  const byId = (id, at = root) => {
    if (!at) return null;
    if (at.id === id) return at;
    for (const child of at.children) {
      const found = byId(id, child);
      if (found) return found;
    }
    return null;
  };
  // Signals first, so that none falls between the first read and the watch.
  const monitor = monitorSignals(item.service, (message) => {
    if (message.path !== menuPath) return;
    if (message.member === 'LayoutUpdated') pending = pending.then(read);
    if (message.member === 'ItemsPropertiesUpdated') {
      const [updated, removed] = message.payload.data;
      pending = pending.then(() => {
        for (const [id, props] of updated) {
          const at = byId(id);
          if (at) for (const [key, value] of Object.entries(props)) at.props[key] = value.data;
        }
        for (const [id, keys] of removed) {
          const at = byId(id);
          if (at) for (const key of keys) delete at.props[key];
        }
      });
    }
  });
  await sleep(300);
  await read();

  /** The items as the host draws them: one line per item, "-" for a separator, "[x]" checked. */
  const outline = (at = root, depth = 0) =>
    at.children.flatMap((child) => {
      const p = child.props;
      const indent = '  '.repeat(depth);
      if (p.type === 'separator') return [`${indent}-`];
      const { text, accessKey } = drawnLabel(p.label ?? '');
      const mark = p['toggle-type'] ? (p['toggle-state'] === 1 ? ' [x]' : ' [ ]') : '';
      const off = p.enabled === false ? ' (off)' : '';
      const key = accessKey ? ` (key ${accessKey})` : '';
      return [`${indent}${text}${mark}${off}${key}`, ...outline(child, depth + 1)];
    });

  return {
    outline: () => outline(),
    /** Waits until the drawn menu satisfies `check`; answers it then, or throws with what it is. */
    async until(check, what, timeoutMs = 5000) {
      const deadline = Date.now() + timeoutMs;
      for (;;) {
        await pending;
        const lines = outline();
        if (check(lines)) return lines;
        if (Date.now() > deadline) throw new Error(`the host's menu never showed ${what}:\n${lines.join('\n')}`);
        await sleep(50);
      }
    },
    /** Clicks the item drawn with `text` (a top-level item, or one of a submenu) as the host does. */
    async click(text) {
      await pending;
      const find = (at) => {
        for (const child of at.children) {
          if (drawnLabel(child.props.label ?? '').text === text) return child;
          const found = find(child);
          if (found) return found;
        }
        return null;
      };
      const found = find(root);
      if (!found) throw new Error(`no item "${text}" in the host's menu:\n${outline().join('\n')}`);
      await busctl('call', '--', ...target, 'Event', 'isvu', String(found.id), 'clicked', 's', '', '0');
    },
    stop() {
      monitor.kill();
    },
  };
}

/** Where the panel shows the program's icon: the centre of the systray plugin's window. */
export async function iconCentre() {
  const panels = (await run('xdotool', ['search', '--onlyvisible', '--name', '^wrapper-2.0$']).catch(() => ''))
    .split('\n').filter(Boolean);
  for (const id of panels) {
    const geometry = await run('xdotool', ['getwindowgeometry', '--shell', id]);
    const value = (name) => Number(new RegExp(`^${name}=(-?\\d+)`, 'm').exec(geometry)?.[1]);
    if (value('WIDTH') > 1 && value('HEIGHT') > 1) return [value('X') + Math.floor(value('WIDTH') / 2), value('Y') + Math.floor(value('HEIGHT') / 2)];
  }
  throw new Error('the panel shows no systray');
}
