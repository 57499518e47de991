// The envelope exchange of end-to-end containers (rules in ../media-keys.mjs).
import { fail } from '../http.mjs';

const EPOCH = /^(0|[1-9][0-9]{0,8})$/;

const epochOf = (value) => {
  const text = typeof value === 'number' ? String(value) : value;
  if (typeof text !== 'string' || !EPOCH.test(text)) fail(400, 'invalid_epoch');
  return Number(text);
};

export function registerE2ee(router, { store, publish, mediaKeys }) {
  const opened = (auth, params) => {
    const { user, session } = auth();
    return { user, session, container: mediaKeys.open(user, params.id) };
  };

  router.add('GET', '/e2ee/{id}/envelope', ({ auth, params, query }) => {
    const { session, container } = opened(auth, params);
    const ask = (userIds, request) => publish(userIds, 'e2ee_key_request', request);
    return mediaKeys.envelope(container, session.deviceId, epochOf(query.get('epoch')), ask);
  });

  router.add('GET', '/e2ee/{id}/devices', ({ auth, params }) => {
    const { container } = opened(auth, params);
    return { epoch: container.epoch, devices: mediaKeys.devices(container) };
  });

  router.add('POST', '/e2ee/{id}/envelopes', ({ auth, params, body }) => {
    const { session, container } = opened(auth, params);
    const epoch = epochOf(body?.epoch);
    const receivers = mediaKeys.share(container, session.deviceId, epoch, body?.envelopes);
    publish(receivers, 'e2ee_key_available', { containerId: container.id, epoch });
  });

  router.add('POST', '/e2ee/{id}/rotate', ({ auth, params, body }) => {
    const { container } = opened(auth, params);
    mediaKeys.rotate(container, epochOf(body?.newEpoch), body?.envelopes);
    publish(mediaKeys.audience(container), 'e2ee_epoch_changed', { containerId: container.id, epoch: container.epoch });
  });
}

/** Tests ask for a rotation as the server does when someone leaves a room's audience. */
export function registerE2eeControl(router, { store, gateway, mediaKeys }) {
  router.add('POST', '/e2ee/{id}/rotation', ({ params }) => {
    const container = [...store.mediaContainers.values()].find((c) => c.id === params.id);
    if (!container) fail(404, 'not_found');
    container.pendingRotation = true;
    gateway.publish(mediaKeys.audience(container), 'e2ee_rotate_request', { containerId: container.id });
  });
}
