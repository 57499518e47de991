// The envelope exchange of end-to-end containers (rules in ../media-keys.mjs).
import { fail } from '../http.mjs';
import { CALL_KINDS } from '../media-keys.mjs';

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

  // The settings page asks by a direct channel's id for the devices to compare safety numbers of.
  router.add('GET', '/e2ee/{id}/devices', ({ auth, params }) => {
    const { user } = auth();
    const direct = store.channels.get(params.id);
    if (direct && CALL_KINDS.has(direct.kind) && !mediaKeys.mayEnter(user, direct)) fail(403, 'forbidden');
    const container = direct && CALL_KINDS.has(direct.kind) ? mediaKeys.containerOf(direct) : opened(auth, params).container;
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
