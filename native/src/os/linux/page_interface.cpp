// The script the shell injects into the page: window.qmShell over the web channel.
#include "os/linux/page_interface.h"

#include <QFile>

namespace qm::os::linux_shell {

// Each call gets a fresh id, and its promise waits in pending until an answer with that id
// arrives. Calls made before the web channel connects are queued and then sent in order. A random
// document_id tags every call, and answers, events and bytes tagged with another id are ignored,
// as are answers for unknown ids. A throwing handler only logs, so the other listeners still run.
// unlisten asks the shell only once. A channel serializes to its id, and its bytes arrive as
// base64 that is unpacked into a Uint8Array.
const char* const page_interface_script = R"js(
// window.qmShell: the page's one interface to the shell. Runs before any page script, in the top
// frame only. Answers, events and bytes arrive as data over the channel; nothing here builds script
// text from them.
(function () {
  'use strict';
  if (window.qmShell) return;
  const document_id = crypto.randomUUID();
  const pending = new Map();
  const listeners = new Map();
  const channels = new Map();
  let next_call = 1;
  let next_channel = 1;
  let bridge = null;
  const queued = [];

  function send(deliver) {
    if (bridge) deliver(bridge);
    else queued.push(deliver);
  }

  function parse(text) {
    try {
      return JSON.parse(text);
    } catch (_) {
      return null;
    }
  }

  function invoke(name, args) {
    return new Promise(function (resolve, reject) {
      let text;
      try {
        text = JSON.stringify(args === undefined ? {} : args);
      } catch (error) {
        reject(String(error));
        return;
      }
      if (text === undefined) text = '{}';
      const id = next_call++;
      pending.set(id, { resolve: resolve, reject: reject });
      send(function (b) {
        b.invoke(document_id, id, String(name), text);
      });
    });
  }

  function listen(event, handler) {
    return invoke('plugin:event|listen', { event: event, target: { kind: 'Any' } }).then(function (id) {
      listeners.set(id, { event: event, handler: handler });
      return function unlisten() {
        if (!listeners.delete(id)) return Promise.resolve();
        return invoke('plugin:event|unlisten', { event: event, eventId: id }).catch(function () {});
      };
    });
  }

  function channel(onBytes) {
    const id = next_channel++;
    channels.set(id, onBytes);
    return Object.freeze({
      id: id,
      toJSON: function () {
        return { __qmChannel: id };
      },
      close: function () {
        if (channels.delete(id))
          send(function (b) {
            b.closeChannel(document_id, id);
          });
      },
    });
  }

  function on_answer(doc, id, ok, text) {
    if (doc !== document_id) return;
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    const value = parse(text);
    if (ok) call.resolve(value);
    else call.reject(typeof value === 'string' ? value : String(value));
  }

  function on_event(doc, name, text) {
    if (doc !== document_id) return;
    const payload = parse(text);
    listeners.forEach(function (entry) {
      if (entry.event !== name) return;
      try {
        entry.handler(payload);
      } catch (error) {
        console.error(error);
      }
    });
  }

  function on_bytes(doc, id, base64) {
    if (doc !== document_id) return;
    const deliver = channels.get(id);
    if (!deliver) return;
    const text = atob(base64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    try {
      deliver(bytes);
    } catch (error) {
      console.error(error);
    }
  }

  new QWebChannel(qt.webChannelTransport, function (web_channel) {
    const b = web_channel.objects.qmBridge;
    b.answered.connect(on_answer);
    b.eventFired.connect(on_event);
    b.bytesSent.connect(on_bytes);
    bridge = b;
    queued.splice(0).forEach(function (deliver) {
      deliver(b);
    });
  });

  Object.defineProperty(window, 'qmShell', {
    value: Object.freeze({ invoke: invoke, listen: listen, channel: channel }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
)js";

// Reads Qt's web channel client from the resources and wraps it together with
// page_interface_script in one function, so QWebChannel stays local to that function.
QString injected_page_script() {
    QFile client(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    // Without the client the page interface could not reach QWebChannel, so nothing is injected.
    if (!client.open(QIODevice::ReadOnly)) return {};
    // The newline between the pieces keeps a client that ends in a line comment, or without a
    // final newline, from running into the next script.
    return QStringLiteral("(function () {\n") + QString::fromUtf8(client.readAll()) + QStringLiteral("\n") +
           QString::fromUtf8(page_interface_script) + QStringLiteral("\n})();\n");
}

}  // namespace qm::os::linux_shell
