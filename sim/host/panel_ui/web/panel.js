// The virtual panel page: shows what the simulator publishes and sends the
// mouse or finger on the screen back as touches.
//
// State comes by long polling GET /state?since=V (the server answers as soon
// as anything changes); the picture comes from GET /frame whenever the state
// names a newer frame. Input is posted in order, one request at a time, with
// moves coalesced while a request is on its way.
//
// The page outlives the simulator behind it: while nothing answers it dims
// the screen, says "disconnected" and keeps asking; every run has its own
// session id, and a new one starts the page afresh, as if just opened.
'use strict';

(() => {
  const W = 240;
  const H = 320;
  const SCALE = 2;
  const NOTE_HOLD_MS = 150;   // a click is 10s of ms: keep its note readable
  const AUDIO_LEAD_S = 0.05;  // head start for scheduling tones
  const AUDIO_SLACK_S = 0.25; // drift tolerated before re-anchoring
  const VOLUME = 0.06;
  const MAX_LOG_LINES = 2000;
  const RETRY_MS = 1000;          // between attempts while disconnected
  const STATE_TIMEOUT_MS = 5000;  // a long poll answers within 250 ms

  const $ = (id) => document.getElementById(id);
  const canvas = $('lcd');
  const ctx = canvas.getContext('2d');
  ctx.imageSmoothingEnabled = false;
  ctx.fillStyle = '#000';
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  const serial = $('serial');

  // Everything the page knows, readable by tests and from the console.
  const panel = {
    connected: false,
    session: '',
    sessions: 0,       // how many runs of the simulator the page has seen
    running: false,    // the panel's time moves
    version: 0,
    timeMs: 0,
    mac: '',
    relay: false,
    toneHz: 0,
    keys: [],
    frame: 0,
    frameShown: 0,
    serialSeq: 0,
    toneSeq: 0,
    relayHistory: [],  // [time_ms, on] as the page saw them
    tones: [],         // {t_ms, hz} as received
    sound: { enabled: false, scheduled: 0 },
  };
  window.keyvanePanel = panel;

  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  // --- State ---------------------------------------------------------------

  function formatTime(ms) {
    const total = Math.floor(ms / 100);
    const tenths = total % 10;
    const s = Math.floor(total / 10) % 60;
    const m = Math.floor(total / 600) % 60;
    const h = Math.floor(total / 36000);
    const two = (n) => String(n).padStart(2, '0');
    return `${h}:${two(m)}:${two(s)}.${tenths}`;
  }

  function formatHz(hz) {
    return `${Math.round(hz)} Hz`;
  }

  function setLink(up, running) {
    panel.connected = up;
    panel.running = up && running;
    document.body.dataset.link = up ? 'up' : 'down';
    const link = $('link');
    link.dataset.up = String(up);
    link.textContent = !up ? 'disconnected' : running ? 'live' : 'live, time stopped';
    if (!up) {
      $('offline').textContent = 'disconnected';
    }
    $('time').dataset.running = String(panel.running);
  }

  function clearScreen() {
    ctx.fillStyle = '#000';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
  }

  // A new run of the simulator: nothing of the old one carries over.
  function startSession(session) {
    panel.session = session;
    panel.sessions += 1;
    panel.version = 0;
    panel.frame = 0;
    panel.frameShown = 0;
    panel.serialSeq = 0;
    panel.toneSeq = 0;
    panel.keys = [];
    panel.relayHistory = [];
    panel.tones = [];
    serial.replaceChildren();
    clearScreen();
    audio.offset = null;
    frameEpoch += 1;
  }

  let noteTimer = 0;
  function showTone(hz) {
    const note = $('note');
    $('tone').textContent = hz > 0 ? formatHz(hz) + (audible(hz) ? '' : ' (inaudible)') : 'silent';
    if (hz > 0) {
      clearTimeout(noteTimer);
      noteTimer = 0;
      note.textContent = `\u266A ${formatHz(hz)}`;
      note.dataset.hz = String(hz);
    } else if (!noteTimer) {
      noteTimer = setTimeout(() => {
        noteTimer = 0;
        if (panel.toneHz === 0) {
          note.textContent = '';
          note.dataset.hz = '0';
        }
      }, NOTE_HOLD_MS);
    }
  }

  function showRelay(on) {
    const lamp = $('lamp');
    lamp.dataset.on = String(on);
    $('lamp-text').textContent = on ? 'door open' : 'door locked';
  }

  function apply(s, first) {
    panel.version = s.version;
    panel.timeMs = s.time_ms;
    panel.keys = s.keys;
    if (s.mac !== panel.mac) {
      panel.mac = s.mac;
      $('mac').textContent = s.mac || '–';
    }
    $('time').textContent = formatTime(s.time_ms);

    if (first || s.relay !== panel.relay) {
      panel.relay = s.relay;
      panel.relayHistory.push([s.time_ms, s.relay]);
      showRelay(s.relay);
    }
    for (const tone of s.tones) {
      panel.toneSeq = Math.max(panel.toneSeq, tone.seq);
      panel.tones.push({ t_ms: tone.t_ms, hz: tone.hz });
      // History from before the page opened is not replayed.
      if (!first) {
        scheduleTone(tone, s.time_ms);
      }
    }
    if (panel.tones.length > 1000) {
      panel.tones.splice(0, panel.tones.length - 1000);
    }
    if (first || s.tone_hz !== panel.toneHz) {
      panel.toneHz = s.tone_hz;
      showTone(s.tone_hz);
      if (first) {
        setTone(s.tone_hz);
      }
    }
    appendSerial(s.serial);
    if (s.frame !== panel.frame) {
      panel.frame = s.frame;
      loadFrames();
    }
  }

  async function stateLoop() {
    let first = true;
    for (;;) {
      const query = first ? `serial=0&tones=0`
                          : `since=${panel.version}&serial=${panel.serialSeq}&tones=${panel.toneSeq}`;
      let s;
      try {
        const response = await fetch(`state?${query}`,
                                     { cache: 'no-store', signal: AbortSignal.timeout(STATE_TIMEOUT_MS) });
        if (!response.ok) {
          throw new Error(`HTTP ${response.status}`);
        }
        s = await response.json();
      } catch (error) {
        // The cursors stay: the same run answers with what was missed, a
        // new one is told by its session.
        setLink(false, false);
        await sleep(RETRY_MS);
        continue;
      }
      if (s.session !== panel.session) {
        startSession(s.session);
        if (!first) {
          first = true;  // this answer was cut to the old run's cursors
          continue;
        }
      }
      apply(s, first);
      first = false;
      setLink(true, s.running);
    }
  }

  // --- Screen --------------------------------------------------------------

  let loading = false;
  let frameEpoch = 0;  // a picture fetched for an older session is dropped
  async function loadFrames() {
    if (loading) {
      return;
    }
    loading = true;
    try {
      while (panel.frameShown < panel.frame) {
        const epoch = frameEpoch;
        const response = await fetch(`frame?v=${panel.frame}`, { cache: 'no-store' });
        if (!response.ok) {
          throw new Error(`HTTP ${response.status}`);
        }
        const version = Number(response.headers.get('X-Frame-Version'));
        const bitmap = await createImageBitmap(await response.blob());
        if (epoch === frameEpoch) {
          ctx.imageSmoothingEnabled = false;
          ctx.drawImage(bitmap, 0, 0, W * SCALE, H * SCALE);
          panel.frameShown = Math.max(panel.frameShown, version || panel.frame);
        }
        bitmap.close();
      }
    } catch (error) {
      // The state loop reports the lost connection; the next state retries.
    } finally {
      loading = false;
    }
  }

  // --- Touch ---------------------------------------------------------------

  const outbox = [];
  let sending = false;

  function send(kind, body) {
    const last = outbox[outbox.length - 1];
    if (kind === 'move' && last && last.kind === 'move') {
      last.body = body;  // only the newest position matters
    } else {
      outbox.push({ kind, body });
    }
    pump();
  }

  async function pump() {
    if (sending) {
      return;
    }
    sending = true;
    while (outbox.length) {
      const message = outbox.shift();
      const path = message.kind === 'release' ? 'release' : 'touch';
      try {
        await fetch(path, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify(message.body),
        });
      } catch (error) {
        // Input while the simulator is away is dropped.
      }
    }
    sending = false;
  }

  function screenPoint(event) {
    const rect = canvas.getBoundingClientRect();
    const clamp = (v, hi) => Math.min(hi, Math.max(0, v));
    return {
      x: clamp(Math.floor(((event.clientX - rect.left) * W) / rect.width), W - 1),
      y: clamp(Math.floor(((event.clientY - rect.top) * H) / rect.height), H - 1),
    };
  }

  let pointer = null;  // id of the pointer that is down, with its last point
  let lastPoint = null;

  canvas.addEventListener('pointerdown', (event) => {
    if (pointer !== null || event.button !== 0) {
      return;
    }
    event.preventDefault();
    pointer = event.pointerId;
    canvas.setPointerCapture(pointer);
    lastPoint = screenPoint(event);
    send('down', { x: lastPoint.x, y: lastPoint.y, down: true });
  });

  canvas.addEventListener('pointermove', (event) => {
    if (event.pointerId !== pointer) {
      return;
    }
    const point = screenPoint(event);
    if (point.x !== lastPoint.x || point.y !== lastPoint.y) {
      lastPoint = point;
      send('move', { x: point.x, y: point.y, down: true });
    }
  });

  function lift(event) {
    if (event.pointerId !== pointer) {
      return;
    }
    pointer = null;
    send('release', {});
  }
  canvas.addEventListener('pointerup', lift);
  canvas.addEventListener('pointercancel', lift);
  canvas.addEventListener('contextmenu', (event) => event.preventDefault());

  // --- Sound ---------------------------------------------------------------

  const audio = { ctx: null, osc: null, gain: null, offset: null, lastWhen: 0 };

  function audible(hz) {
    return hz >= 20 && hz <= 20000;
  }

  function setTone(hz) {
    if (!audio.ctx) {
      return;
    }
    const now = audio.ctx.currentTime;
    audio.gain.gain.cancelScheduledValues(now);
    if (audible(hz)) {
      audio.osc.frequency.setValueAtTime(hz, now);
    }
    audio.gain.gain.setValueAtTime(audible(hz) ? VOLUME : 0, now);
    audio.lastWhen = now;
  }

  // A tone change at virtual time t_ms sounds at t_ms on a timeline anchored
  // to the audio clock, so that the gaps of a tune survive the jitter of
  // the state requests. The anchor moves when virtual time drifts from it
  // (another speed than 1, a pause).
  function scheduleTone(tone, nowMs) {
    if (!audio.ctx || audio.ctx.state !== 'running') {
      return;
    }
    const current = audio.ctx.currentTime;
    const anchor = current - nowMs / 1000 + AUDIO_LEAD_S;
    if (audio.offset === null || Math.abs(audio.offset - anchor) > AUDIO_SLACK_S) {
      audio.offset = anchor;
    }
    const when = Math.max(tone.t_ms / 1000 + audio.offset, current, audio.lastWhen);
    if (audible(tone.hz)) {
      audio.osc.frequency.setValueAtTime(tone.hz, when);
    }
    audio.gain.gain.setValueAtTime(audible(tone.hz) ? VOLUME : 0, when);
    audio.lastWhen = when;
    panel.sound.scheduled += 1;
  }

  const soundButton = $('sound');
  soundButton.addEventListener('click', async () => {
    if (!audio.ctx) {
      const AudioContext = window.AudioContext || window.webkitAudioContext;
      audio.ctx = new AudioContext();
      audio.osc = audio.ctx.createOscillator();
      audio.osc.type = 'square';  // the speaker is driven by a PWM pin
      audio.gain = audio.ctx.createGain();
      audio.gain.gain.value = 0;
      audio.osc.connect(audio.gain).connect(audio.ctx.destination);
      audio.osc.start();
    } else if (audio.ctx.state === 'running') {
      await audio.ctx.suspend();
      panel.sound.enabled = false;
      soundButton.textContent = 'Enable sound';
      soundButton.setAttribute('aria-pressed', 'false');
      return;
    }
    await audio.ctx.resume();
    audio.offset = null;
    setTone(panel.toneHz);
    panel.sound.enabled = audio.ctx.state === 'running';
    soundButton.textContent = 'Mute';
    soundButton.setAttribute('aria-pressed', 'true');
  });

  // --- Serial log ----------------------------------------------------------

  function appendSerial(lines) {
    if (!lines.length) {
      return;
    }
    const atBottom = serial.scrollTop + serial.clientHeight >= serial.scrollHeight - 4;
    const fragment = document.createDocumentFragment();
    for (const line of lines) {
      panel.serialSeq = Math.max(panel.serialSeq, line.seq);
      const row = document.createElement('div');
      const stamp = document.createElement('span');
      stamp.className = 't';
      stamp.textContent = (line.t_ms / 1000).toFixed(3).padStart(9, ' ');
      const text = document.createElement('span');
      text.className = 'text';
      text.textContent = line.text;
      row.append(stamp, text);
      fragment.append(row);
    }
    serial.append(fragment);
    while (serial.childElementCount > MAX_LOG_LINES) {
      serial.firstElementChild.remove();
    }
    if (atBottom) {
      serial.scrollTop = serial.scrollHeight;
    }
  }

  stateLoop();
})();
