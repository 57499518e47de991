"""A second member of the program's encrypted voice rooms, built on LiveKit's own Python SDK.

It does what another client of the chat server would do: it signs in with a device key of its own,
gets the room's media key only as envelopes sealed to that key (PyNaCl's sealed boxes, the layout
the program seals and opens natively), answers the key requests of other devices, rotates when
asked to lead, and follows every new epoch: the key of epoch e goes into slot e mod 16 of the
SDK's shared key ring, derived with HKDF as the program's key provider does, and its own frames
are encrypted at that slot as soon as it holds the key. It publishes a tone (or tone bursts) and
measures what it hears of every other member.

Driven over standard input and output, one JSON object a line: {"id", "cmd", ...} in, {"id", "ok",
"result" | "error"} out, and {"event", ...} lines for what happens meanwhile. Log text goes to
standard error.
"""

import asyncio
import base64
import json
import math
import os
import random
import sys
import time
import urllib.error
import urllib.request

import numpy as np
import websockets
from livekit import rtc
from livekit.rtc._proto import e2ee_pb2
from nacl.public import PrivateKey, PublicKey, SealedBox

RATE = 48000
FRAME = RATE // 100  # 10 ms
RING = 16
KEY_WAIT_S = 5.0
KEY_DEADLINE_S = 45.0
WINDOW = RATE  # one second of what was heard, per member


def log(*parts):
    print("peer:", *parts, file=sys.stderr, flush=True)


def emit(line):
    sys.stdout.write(json.dumps(line) + "\n")
    sys.stdout.flush()


def key_index(epoch):
    return epoch % RING


class ServerError(Exception):
    def __init__(self, code):
        super().__init__(code)
        self.code = code


class ChatServer:
    """The chat server's REST interface, as the program uses it."""

    def __init__(self, origin):
        self.origin = origin.rstrip("/")
        self.token = None

    def _call(self, method, path, body):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(f"{self.origin}/api/v1{path}", data=data, method=method)
        request.add_header("Content-Type", "application/json")
        if self.token:
            request.add_header("Authorization", f"Bearer {self.token}")
        try:
            with urllib.request.urlopen(request, timeout=15) as answer:
                text = answer.read()
        except urllib.error.HTTPError as error:
            try:
                code = json.loads(error.read())["error"]["code"]
            except Exception:
                code = f"http_{error.code}"
            raise ServerError(code) from None
        return json.loads(text) if text else None

    async def get(self, path):
        return await asyncio.to_thread(self._call, "GET", path, None)

    async def post(self, path, body=None):
        return await asyncio.to_thread(self._call, "POST", path, body)


class MediaKeys:
    """Keys of the room's container by epoch, obtained, shared and rotated as the program does."""

    def __init__(self, server, device):
        self.server = server
        self.device = device
        self.box = SealedBox(device)
        self.cache = {}  # (container, epoch) -> 32 bytes
        self.latest = {}
        self.arrived = asyncio.Event()
        self.rotate_mode = "follow"
        self.on_epoch = None

    def _open(self, ciphertext):
        key = self.box.decrypt(base64.b64decode(ciphertext, validate=True))
        if len(key) != 32:
            raise ServerError("envelope_invalid")
        return key

    @staticmethod
    def _seal(key, devices):
        return [
            {"deviceId": d["deviceId"], "ciphertext": base64.b64encode(SealedBox(PublicKey(base64.b64decode(d["publicKey"]))).encrypt(key)).decode()}
            for d in devices
            if d.get("publicKey")
        ]

    def _raise(self, container, epoch):
        if epoch > self.latest.get(container, 0):
            self.latest[container] = epoch

    async def _fetch(self, container, epoch):
        answer = await self.server.get(f"/e2ee/{container}/envelope?epoch={epoch}")
        key = self._open(answer["ciphertext"])
        self.cache[(container, epoch)] = key
        self._raise(container, answer.get("currentEpoch", 0))
        return key

    async def key(self, container, epoch):
        if (container, epoch) in self.cache:
            return self.cache[(container, epoch)]
        deadline = time.monotonic() + KEY_DEADLINE_S
        while True:
            self.arrived.clear()
            try:
                return await self._fetch(container, epoch)
            except ServerError as error:
                code = error.code
            if code == "no_key_yet":
                key = os.urandom(32)
                devices = await self.server.get(f"/e2ee/{container}/devices")
                if devices["epoch"] == epoch:
                    try:
                        await self.server.post(f"/e2ee/{container}/envelopes", {"epoch": epoch, "envelopes": self._seal(key, devices["devices"])})
                        self.cache[(container, epoch)] = key
                        return key
                    except ServerError as error:
                        if error.code not in ("key_exists", "epoch_conflict"):
                            raise
                continue
            if code not in ("envelope_missing", "key_exists"):
                raise ServerError(code)
            if time.monotonic() > deadline:
                raise ServerError("e2ee_key_timeout")
            try:
                await asyncio.wait_for(self.arrived.wait(), KEY_WAIT_S)
            except asyncio.TimeoutError:
                pass
            if self.latest.get(container, 0) > epoch:
                raise ServerError("epoch_superseded")

    async def answer_request(self, container, epoch, device_ids):
        await asyncio.sleep(0.15 + random.random() * 1.35)
        try:
            own = self.cache.get((container, epoch)) or await self._fetch(container, epoch)
            devices = await self.server.get(f"/e2ee/{container}/devices")
            if devices["epoch"] != epoch:
                return
            wanted = [d for d in devices["devices"] if not d["hasEnvelope"] and (not device_ids or d["deviceId"] in device_ids)]
            if wanted:
                await self.server.post(f"/e2ee/{container}/envelopes", {"epoch": epoch, "envelopes": self._seal(own, wanted)})
        except Exception as error:
            log("key request not answered:", error)

    async def rotate(self, container):
        if self.rotate_mode != "lead":
            return
        try:
            devices = await self.server.get(f"/e2ee/{container}/devices")
            epoch = devices["epoch"] + 1
            key = os.urandom(32)
            await self.server.post(f"/e2ee/{container}/rotate", {"newEpoch": epoch, "envelopes": self._seal(key, devices["devices"])})
            self.cache[(container, epoch)] = key
            emit({"event": "rotated", "epoch": epoch})
        except ServerError as error:
            log("rotation not made:", error.code)

    def handle(self, op, d):
        d = d or {}
        container = d.get("containerId")
        if op == "e2ee_key_available":
            self.arrived.set()
        elif op == "e2ee_epoch_changed" and container is not None:
            self._raise(container, d["epoch"])
            self.arrived.set()
            if self.on_epoch:
                self.on_epoch(container, d["epoch"])
        elif op == "e2ee_rotate_request" and container is not None:
            asyncio.ensure_future(self.rotate(container))
        elif op == "e2ee_key_request" and container is not None:
            asyncio.ensure_future(self.answer_request(container, d["epoch"], d.get("deviceIds") or []))
        elif op == "ready":
            for pending in d.get("pendingRotations") or []:
                asyncio.ensure_future(self.rotate(pending))


class Hearing:
    """The last second of one member's decoded audio and, while recording, all of it with the time
    each frame arrived."""

    def __init__(self):
        self.buffer = np.zeros(WINDOW, dtype=np.float32)
        self.frames = 0
        self.recording = None

    def add(self, samples, arrived_ns):
        n = len(samples)
        if n == 0:
            return
        self.buffer = np.roll(self.buffer, -n)
        self.buffer[-n:] = samples[-WINDOW:]
        self.frames += 1
        if self.recording is not None:
            self.recording.append((arrived_ns, samples))

    def onsets(self, quiet_ms=300):
        """The onsets of the recording in monotonic ns, found as the benchmarks find them in a sound
        server's recording: the first 1 ms block whose RMS passes a tenth of the loudest block
        after at least `quiet_ms` below it. A frame's last sample is taken to arrive with it."""
        recording, self.recording = self.recording or [], None
        if not recording:
            return []
        data = np.concatenate([samples for _, samples in recording])
        # The frames' own times say where the stream started: the earliest it could have.
        ends = np.cumsum([len(samples) for _, samples in recording])
        start = min(arrived - int(end) * 10**9 // RATE for (arrived, _), end in zip(recording, ends))
        block = RATE // 1000
        blocks = len(data) // block
        rms = np.sqrt(np.mean(data[: blocks * block].reshape(blocks, block) ** 2, axis=1))
        threshold = 0.1 * float(rms.max()) if blocks else 0.0
        found, quiet = [], quiet_ms
        for b in range(blocks):
            if rms[b] > threshold and threshold > 1e-4:
                if quiet >= quiet_ms:
                    found.append(start + b * 10**6)
                quiet = 0
            else:
                quiet += 1
        return found

    def reading(self):
        data = self.buffer.astype(np.float64)
        rms = float(np.sqrt(np.mean(data * data)))
        spectrum = np.abs(np.fft.rfft(data * np.hanning(len(data))))
        peak = int(np.argmax(spectrum[1:]) + 1)
        peak_db = 20 * math.log10(max(spectrum[peak] / (len(data) / 4), 1e-12))
        return {"peakHz": peak * RATE / len(data), "peakDb": peak_db, "rms": rms, "frames": self.frames}


class Peer:
    def __init__(self):
        self.device = PrivateKey.generate()
        self.server = None
        self.keys = None
        self.room = None
        self.source = None
        self.container = None
        self.epoch = 0
        self.heard = {}
        self.tracks = {}
        self.states = {}
        self.sending = None
        self.tone = 0.0
        self.bursts = []
        self.burst_hz = 1000
        self.sent = []
        self.socket = None
        self.tasks = []
        self.epoch_lock = asyncio.Lock()

    async def gateway(self, token):
        url = self.server.origin.replace("http", "ws", 1) + "/ws"
        self.socket = await websockets.connect(url, max_size=None)
        await self.socket.send(json.dumps({"op": "identify", "d": {"token": token, "protocolVersion": 1}}))
        ready = asyncio.get_running_loop().create_future()

        async def listen():
            async for text in self.socket:
                frame = json.loads(text)
                op, d = frame.get("op"), frame.get("d")
                self.keys.handle(op, d)
                if op == "ready" and not ready.done():
                    ready.set_result(None)

        self.tasks.append(asyncio.ensure_future(listen()))
        await asyncio.wait_for(ready, 15)

    def epoch_changed(self, container, epoch):
        if container == self.container:
            asyncio.ensure_future(self.adopt(epoch))

    async def adopt(self, epoch):
        # One change at a time, newer epochs only: the key for epoch e into slot e mod 16, and own
        # frames encrypted at that slot from now on.
        async with self.epoch_lock:
            if epoch <= self.epoch or self.room is None:
                return
            try:
                key = await self.keys.key(self.container, epoch)
            except ServerError as error:
                if error.code != "epoch_superseded":
                    emit({"event": "key_failed", "epoch": epoch, "code": error.code})
                return
            if epoch <= self.epoch:
                return
            self.set_key(key, epoch)
            self.epoch = epoch
            emit({"event": "epoch", "epoch": epoch})

    def set_key(self, key, epoch):
        manager = self.room.e2ee_manager
        manager.key_provider.set_shared_key(key, key_index(epoch))
        own = self.room.local_participant.identity
        for cryptor in manager.frame_cryptors():
            if cryptor.participant_identity == own:
                cryptor.set_key_index(key_index(epoch))

    async def join(self, server, username, password, channelId, tone=0, rotate="follow", **_):
        self.server = ChatServer(server)
        self.keys = MediaKeys(self.server, self.device)
        self.keys.rotate_mode = rotate
        self.keys.on_epoch = self.epoch_changed
        public = base64.b64encode(bytes(self.device.public_key)).decode()
        login = await self.server.post("/auth/login", {"username": username, "password": password, "deviceName": f"{username} (python)", "devicePublicKey": public})
        self.server.token = login["token"]
        await self.gateway(login["token"])
        admission = await self.server.post("/voice/join", {"channelId": channelId})
        self.container = admission["e2ee"]["containerId"]
        epoch = admission["e2ee"]["epoch"]
        while True:
            try:
                key = await self.keys.key(self.container, epoch)
                break
            except ServerError as error:
                if error.code != "epoch_superseded":
                    raise
                epoch = self.keys.latest[self.container]
        self.epoch = epoch
        options = rtc.KeyProviderOptions(
            shared_key=key,
            ratchet_window_size=0,
            failure_tolerance=-1,
            key_ring_size=RING,
            key_derivation_function=e2ee_pb2.KeyDerivationFunction.HKDF,
        )
        room = rtc.Room()
        self.room = room
        room.on("track_subscribed", self.subscribed)
        room.on("e2ee_state_changed", self.e2ee_state)
        room.on("participant_disconnected", lambda p: self.heard.pop(p.identity, None))
        await room.connect(admission["livekitUrl"], admission["token"], rtc.RoomOptions(auto_subscribe=True, encryption=rtc.E2EEOptions(key_provider_options=options)))
        # The key given at the connect sits in slot 0: put it where its epoch belongs.
        self.set_key(key, epoch)
        self.tone = float(tone)
        # A queue of one frame: what is said leaves for the engine within 10 ms.
        self.source = rtc.AudioSource(RATE, 1, queue_size_ms=10)
        track = rtc.LocalAudioTrack.create_audio_track("microphone", self.source)
        await room.local_participant.publish_track(track, rtc.TrackPublishOptions(source=rtc.TrackSource.SOURCE_MICROPHONE))
        self.set_key(key, epoch)
        self.sending = asyncio.ensure_future(self.speak())
        later = self.keys.latest.get(self.container, 0)
        if later > self.epoch:
            await self.adopt(later)
        return {"identity": room.local_participant.identity, "epoch": self.epoch, "containerId": self.container}

    async def speak(self):
        # 10 ms frames, paced by the source's small queue: the tone, or bursts when asked for.
        phase = 0
        frame = rtc.AudioFrame.create(RATE, 1, FRAME)
        while True:
            samples = np.frombuffer(frame.data, dtype=np.int16)
            t = (np.arange(FRAME) + phase) / RATE
            level = 0.0
            if self.bursts:
                start = self.bursts[0]
                if start["left"] > 0:
                    if start["left"] == start["length"]:
                        start["at"] = -1
                    start["left"] -= 1
                    level = 0.5
                elif start["gap"] > 0:
                    start["gap"] -= 1
                else:
                    self.sent.append(start["at"])
                    self.bursts.pop(0)
            elif self.tone:
                level = 0.5
            hz = self.burst_hz if self.bursts else self.tone
            wave = level * np.sin(2 * math.pi * hz * t) if level else np.zeros(FRAME)
            np.copyto(samples, (wave * 32767).astype(np.int16))
            phase += FRAME
            await self.source.capture_frame(frame)
            # Said once the source took it (its queue holds one frame).
            if self.bursts and self.bursts[0]["at"] == -1:
                self.bursts[0]["at"] = time.monotonic_ns()

    def subscribed(self, track, publication, participant):
        if track.kind != rtc.TrackKind.KIND_AUDIO:
            return
        hearing = Hearing()
        self.heard[participant.identity] = hearing
        self.tracks[participant.identity] = track

        async def listen():
            stream = rtc.AudioStream(track, sample_rate=RATE, num_channels=1)
            async for event in stream:
                samples = np.frombuffer(event.frame.data, dtype=np.int16).astype(np.float32) / 32768
                if self.heard.get(participant.identity) is hearing:
                    hearing.add(samples, time.monotonic_ns())

        self.tasks.append(asyncio.ensure_future(listen()))

    def e2ee_state(self, participant, state):
        name = e2ee_pb2.EncryptionState.Name(state)
        self.states.setdefault(participant.identity, []).append(name)
        emit({"event": "e2ee_state", "identity": participant.identity, "state": name})

    def forget(self, below, **_):
        """Spoils the key slots of the epochs before `below` that the ring still holds: frames
        encrypted with an old key are then no longer heard."""
        for epoch in range(max(0, below - RING + 1), below):
            if key_index(epoch) != key_index(self.epoch):
                self.room.e2ee_manager.key_provider.set_shared_key(os.urandom(32), key_index(epoch))
        return {}

    def hears(self, **_):
        return {identity: h.reading() for identity, h in self.heard.items()}

    async def say_bursts(self, count, every_ms, length_ms=200, hz=1000, lead_ms=0, **_):
        """After `lead_ms`, says `count` bursts `every_ms` apart; answers when each was said
        (monotonic ns)."""
        await asyncio.sleep(lead_ms / 1000)
        self.sent = []
        self.burst_hz = hz
        length = length_ms // 10
        self.bursts = [{"left": length, "length": length, "gap": every_ms // 10 - length, "at": 0} for _ in range(count)]
        while self.bursts:
            await asyncio.sleep(0.05)
        return {"sent": self.sent}

    async def stats(self, **_):
        """What the engine says of each member's audio received here, summed over its records."""
        fields = ("concealed_samples", "total_samples_received", "jitter_buffer_delay", "jitter_buffer_target_delay", "jitter_buffer_emitted_count")
        out = {}
        for identity, track in list(self.tracks.items()):
            sums = dict.fromkeys(fields, 0.0)
            for record in await track.get_stats():
                if record.WhichOneof("stats") == "inbound_rtp":
                    for field in fields:
                        sums[field] += getattr(record.inbound_rtp.inbound, field)
            out[identity] = sums
        return out

    def record(self, **_):
        """Starts keeping everything heard, for `onsets`."""
        for hearing in self.heard.values():
            hearing.recording = []
        return {}

    def onsets(self, **_):
        """The onsets heard of each member since `record` (monotonic ns); stops recording."""
        return {identity: h.onsets() for identity, h in self.heard.items()}

    async def leave(self, **_):
        if self.sending:
            self.sending.cancel()
        if self.room:
            await self.room.disconnect()
            self.room = None
        if self.server and self.server.token:
            try:
                await self.server.post("/voice/leave")
            except ServerError:
                pass
        return {}


async def main():
    peer = Peer()
    loop = asyncio.get_running_loop()
    reader = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(reader), sys.stdin)
    commands = {
        "join": peer.join,
        "heard": peer.hears,
        "bursts": peer.say_bursts,
        "onsets": peer.onsets,
        "record": peer.record,
        "leave": peer.leave,
        "forget": peer.forget,
        "stats": peer.stats,
        "rotateMode": lambda mode, **_: setattr(peer.keys, "rotate_mode", mode) or {},
        "epoch": lambda **_: {"epoch": peer.epoch, "states": peer.states},
    }

    async def run(message):
        try:
            result = commands[message["cmd"]](**{k: v for k, v in message.items() if k not in ("id", "cmd")})
            if asyncio.iscoroutine(result):
                result = await result
            emit({"id": message["id"], "ok": True, "result": result})
        except Exception as error:
            code = error.code if isinstance(error, ServerError) else f"{type(error).__name__}: {error}"
            emit({"id": message["id"], "ok": False, "error": code})

    while line := await reader.readline():
        asyncio.ensure_future(run(json.loads(line)))
    await peer.leave()


if __name__ == "__main__":
    asyncio.run(main())
