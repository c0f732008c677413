// The page around the game. The game runs in a worker (quastrell.js), so that the page's
// own thread stays free: this script only passes the keys, game controllers and focus
// changes on, lays the picture out at 4:3, hands the canvas to the worker, starts the audio
// on the first key or tap (the browsers' rule), and shows the pause overlay, fullscreen, the
// touch buttons, the settings panel and the runs (saved, opened, replayed). Where the browser
// cannot hand a canvas to a worker, or has no audio worklet, the worker sends its pictures or
// sound here instead. What tests and measurements read is in `window.quastrell`; what the
// worker keeps comes through quastrell.get(name), a promise.

(function() {
  'use strict';

  var params = new URLSearchParams(location.search);
  var stats = window.quastrell = {scriptStart: performance.now(), firstDraw: -1, failed: ''};
  var $ = function(id) { return document.getElementById(id); };
  var screen = $('screen'), overlay = $('overlay'), box = $('box'), panel = $('panel');
  var pausedAt = -1;
  var ended = false;
  var replaying = '';  // the name of the key script being replayed
  // The game left in the middle of the last visit, kept in the browser's storage (its key
  // script, as the window keeps it): the latest run from the worker (null: none yet), and
  var kRunKey = 'quastrell-run';
  var kKeptHeader = '# quastrell: a game to go on with\n';
  var keptRun = null;
  // A question over the picture before the game starts (see ask()), while it is asked.
  var asking = null;
  // The audio: the context, made on the first gesture; its worklet's node once it runs
  // (false: blocks come here); whether the worker wants it running; the volume's node.
  var audio = null;
  var worklet = null;
  var audioWanted = true;
  var volumeNode = null;
  var stampTimer = 0;
  var kReadingsKept = 6;
  // Blocks played here that came after their moment, the frames they lost, and the first of
  // those lost runs by the game's sample clock with their lengths.
  var lateBlocks = 0, lateFrames = 0, lateLost = [];
  // The least time (s) a block played here came before its moment, and that block's first sample.
  // Counted from a second after the audio last began to run: the first placements rest on the
  // first readings of a starting clock, which lag.
  var headroom = Infinity, headroomAt = -1, steadyFrom = Infinity;
  // Drawing here (no canvas for the worker): the picture at its own size, shown at whole
  // multiples on the canvas.
  var drawsHere = params.has('draw-here') || !screen.transferControlToOffscreen;
  var context = null, source = null, sourceContext = null, image = null;

  // The player's settings, kept in the browser's storage: the window's volume (0 to 10, heard
  // by the square), mute, reduced flashing, and extra keys for the ship (by where they are).
  var kMaxVolume = 10;
  var kSettingsKey = 'quastrell-settings';
  var settings = readSettings();
  // ?reduce-flashing is for this visit alone, as the window's --reduce-flashing is for its run.
  var flashingAsked = params.has('reduce-flashing');
  function reduceFlashing() { return settings.reduceFlashing || flashingAsked; }

  function readSettings() {
    var s = {volume: kMaxVolume, mute: false, reduceFlashing: false,
             keys: {left: '', right: '', fire: ''}};
    try {
      var kept = JSON.parse(localStorage.getItem(kSettingsKey) || '{}');
      if (kept.volume === Math.round(kept.volume) && kept.volume >= 0 &&
          kept.volume <= kMaxVolume) s.volume = kept.volume;
      s.mute = kept.mute === true;
      s.reduceFlashing = kept.reduceFlashing === true;
      for (var k in s.keys) {
        if (kept.keys && typeof kept.keys[k] === 'string') s.keys[k] = kept.keys[k];
      }
    } catch (e) {
      // no storage, or what it held is broken: the defaults
    }
    return s;
  }

  function keepSettings() {
    try {
      localStorage.setItem(kSettingsKey, JSON.stringify(settings));
    } catch (e) {
      // no storage (a private window may refuse it): the settings last this visit
    }
  }

  // What the worker knows, asked for by name (or a list of names): keys, passes, audio,
  // samples, screenTime, clock, still, realMs, run (the key script so far), and the pictures
  // 'source' (at its own size) and 'screen' (as shown).
  var asked = 0, answers = {};
  stats.get = function(what) {
    if (drawsHere && (what === 'source' || what === 'screen')) {
      return Promise.resolve(readCanvas(what === 'source' ? source : screen,
                                        what === 'source' ? sourceContext : context));
    }
    return new Promise(function(resolve) {
      answers[++asked] = resolve;
      worker.postMessage({t: 'ask', id: asked, what: what});
    });
  };
  stats.pause = function() { pause(); };
  stats.resume = function() { resume(); };
  stats.paused = function() { return pausedAt >= 0; };
  stats.audioState = function() { return audio ? audio.state : 'none'; };
  stats.audioPath = function() { return worklet ? 'worklet' : 'page'; };
  stats.drawPath = function() { return drawsHere ? 'page' : 'worker'; };
  stats.outputLatency = function() { return audio ? (audio.outputLatency || 0) * 1000 : 0; };
  stats.settings = function() { return JSON.parse(JSON.stringify(settings)); };
  stats.gain = function() { return volumeNode ? volumeNode.gain.value : -1; };
  // Blocks that came too late for some of their samples: played here, or in the worklet
  // (which also says how many samples it lost).
  stats.late = function() {
    if (!worklet) {
      return Promise.resolve({blocks: lateBlocks, frames: lateFrames, lost: lateLost,
                              headroom: headroom * 1000, headroomAt: headroomAt});
    }
    return new Promise(function(resolve) {
      worklet.port.onmessage = function(e) { resolve(e.data); };
      worklet.port.postMessage({ask: 'late'});
    });
  };
  // With ?test, the loudest sample of the last 2048 that reached the output.
  var analyser = null;
  stats.heard = function() {
    if (!analyser) return 0;
    var d = new Float32Array(analyser.fftSize);
    analyser.getFloatTimeDomainData(d);
    var most = 0;
    for (var i = 0; i < d.length; ++i) most = Math.max(most, Math.abs(d[i]));
    return most;
  };

  function readCanvas(c, ctx) {
    var d = ctx.getImageData(0, 0, c.width, c.height).data;
    var out = new Array(c.width * c.height);
    for (var i = 0; i < out.length; ++i) {
      out[i] = (d[4 * i] << 16) | (d[4 * i + 1] << 8) | d[4 * i + 2];
    }
    return {width: c.width, height: c.height, pixels: out};
  }

  // The overlay over the picture: a line, and under it what to do.
  function showOverlay(line, hint) {
    $('overlay-line').textContent = line;
    $('overlay-hint').textContent = hint;
    overlay.hidden = false;
  }

  // The game could not start (its files missing or broken): said in one line, for good.
  function failed(what) {
    if (stats.failed) return;
    stats.failed = what;
    ended = true;
    showOverlay('The game could not start',
                'quastrell.js or quastrell.wasm is missing or broken here (' + what + ')');
    overlay.style.cursor = 'default';
  }

  var worker = new Worker('quastrell.js');
  worker.onmessage = function(e) {
    var m = e.data;
    switch (m.t) {
      case 'first':
        stats.firstDraw = m.at - performance.timeOrigin;
        registerOffline();
        break;
      case 'frame':
        drawFrame(m);
        break;
      case 'sound':
        playHere(m.at, m.first, m.samples);
        break;
      case 'rest':
        restAudio(m.rest);
        break;
      case 'kept':
        keptRun = m.text;
        if (!m.text || document.hidden) storeRun();
        break;
      case 'warn':
        console.warn('quastrell: ' + m.text);
        break;
      case 'hold':  // a resumed run, handed over paused
        pause();
        break;
      case 'ended':
        ended = true;
        showOverlay(replaying ? 'The replay has ended' : 'The game has ended',
                    'Press a key or tap here to play again');
        break;
      case 'failed':
        failed(m.what);
        break;
      case 'message':
        note(m.text);
        break;
      case 'answer':
        answers[m.id](m.value);
        delete answers[m.id];
        break;
    }
  };
  worker.onerror = function(e) {
    e.preventDefault();
    failed(e.message || 'the game\'s script did not load');
  };

  if (drawsHere) {
    context = screen.getContext('2d', {alpha: false});
    source = document.createElement('canvas');
    source.width = 320;
    source.height = 200;
    sourceContext = source.getContext('2d', {alpha: false});
    worker.postMessage({t: 'canvas', canvas: null});
  } else {
    var offscreen = screen.transferControlToOffscreen();
    worker.postMessage({t: 'canvas', canvas: offscreen}, [offscreen]);
  }

  function send(kind, code, key) {
    worker.postMessage({t: 'key', kind: kind, code: code, key: key});
  }

  // A user's activation (a key, a click, a finger lifted): the only moment a browser lets
  // audio start. A finger put down is none, so touches start it as they end.
  function gesture() {
    if (audio === null) {
      // Whether the browser counts this moment as the player's activation (for the check).
      stats.madeOnActivation = navigator.userActivation ? navigator.userActivation.isActive : null;
      try {
        audio = new AudioContext({sampleRate: 48000, latencyHint: 'interactive'});
      } catch (e) {
        audio = false;  // no audio: the game plays silently
        soundNote();
        return;
      }
      volumeNode = audio.createGain();
      volumeNode.connect(audio.destination);
      if (params.has('test')) {
        analyser = audio.createAnalyser();
        analyser.fftSize = 2048;
        volumeNode.connect(analyser);
      }
      setGain();
      audio.onstatechange = function() {
        steadyFrom = audio.state === 'running' ? audio.currentTime + 1 : Infinity;
        readings = [];
        tellClock();
        soundNote();
      };
      startWorklet();
    }
    if (audio && audioWanted && pausedAt < 0 && audio.state === 'suspended') audio.resume();
  }

  // The sound from the worker straight to the audio thread, through a port of its own.
  function startWorklet() {
    if (!audio.audioWorklet || params.has('no-worklet')) {
      worklet = false;
      tellClock();
      return;
    }
    audio.audioWorklet.addModule('audio_worklet.js').then(function() {
      worklet = new AudioWorkletNode(audio, 'quastrell-speaker', {
        numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1]});
      worklet.connect(volumeNode);
      var channel = new MessageChannel();
      worklet.port.postMessage({port: channel.port1}, [channel.port1]);
      worker.postMessage({t: 'port', port: channel.port2}, [channel.port2]);
      tellClock();
    }, function() {
      worklet = false;
      tellClock();
    });
  }

  // The worker places sound on the audio clock from readings of it sent here. The audio
  // thread moves the clock in bursts, so a reading lags the true clock by up to a burst: the
  // least lagging of the last few readings is sent. Readings come quickly after a change of
  // state, then each second while it runs (the two clocks drift apart). The worker hears
  // that the audio runs with the first reading (the sound waits for it: a first reading that
  // lags by a burst still leaves most of the lead), and until then keeps the sound made
  // meanwhile when the page has an audio context on its way (`context`).
  var readings = [];
  function tellClock() {
    var running = !!audio && audio.state === 'running' && worklet !== null;
    clearTimeout(stampTimer);
    if (!running) {
      readings = [];
      worker.postMessage({t: 'audio', running: false, context: !!audio && worklet !== null});
      return;
    }
    var now = performance.now();
    if (audio.currentTime > 0) readings.push(audio.currentTime - now / 1000);
    if (readings.length > kReadingsKept) readings.shift();
    stampTimer = setTimeout(tellClock, readings.length < kReadingsKept ? 20 : 1000);
    if (readings.length === 0) return;
    worker.postMessage({t: 'audio', running: true, context: true, stamp: now,
                        origin: performance.timeOrigin,
                        seconds: Math.max.apply(null, readings) + now / 1000,
                        base: audio.baseLatency || 0, output: audio.outputLatency || 0});
  }

  function restAudio(rest) {
    audioWanted = !rest;
    if (!audio || pausedAt >= 0) return;
    if (rest && audio.state === 'running') audio.suspend();
    if (!rest && audio.state === 'suspended') audio.resume();
  }

  function playHere(at, first, samples) {
    if (!audio || audio.state !== 'running') return;
    if (at >= steadyFrom && at - audio.currentTime < headroom) {
      headroom = at - audio.currentTime;
      headroomAt = first;
    }
    if (at < audio.currentTime) {
      ++lateBlocks;
      var lost = Math.min(samples.length, Math.ceil((audio.currentTime - at) * 48000));
      lateFrames += lost;
      if (lateLost.length < 100) lateLost.push([first, lost]);
    }
    var buffer = audio.createBuffer(1, samples.length, 48000);
    buffer.copyToChannel(samples, 0);
    var node = audio.createBufferSource();
    node.buffer = buffer;
    node.connect(volumeNode);
    node.start(at);
  }

  // What is heard at a volume of 0 to 10: by the square, so that each step sounds alike.
  function setGain() {
    if (!volumeNode) return;
    var v = settings.volume / kMaxVolume;
    volumeNode.gain.value = settings.mute ? 0 : v * v;
  }

  // A line over the picture for a moment (the volume), as the window shows it.
  var noticeTimer = 0;
  var kNoticeShown = 1500;
  function notice(line) {
    var n = $('notice');
    n.textContent = line;
    n.hidden = false;
    clearTimeout(noticeTimer);
    noticeTimer = setTimeout(function() { n.hidden = true; }, kNoticeShown);
  }

  function setVolume(volume, mute) {
    settings.volume = Math.max(0, Math.min(kMaxVolume, volume));
    settings.mute = mute;
    setGain();
    keepSettings();
    showSettings();
    notice(mute ? 'Sound off (M: on)' : 'Volume ' + settings.volume + ' of ' + kMaxVolume);
  }

  // The help line's note: a message of the game's (a replay it could not read), or, while the
  // browser holds the sound back until a key or a tap, that it does.
  var message = '';
  function note(text) {
    message = text;
    soundNote();
  }
  function soundNote() {
    var heldBack = audio !== false && audioWanted && pausedAt < 0 && !ended &&
                   (!audio || audio.state !== 'running');
    var lines = [];
    if (message) lines.push(message);
    if (replaying) lines.push('Replaying ' + replaying);
    if (heldBack) lines.push(coarse ? 'Sound starts with your first tap' :
                                      'Sound starts with your first key or click');
    var text = lines.join(' \u00b7 ');
    var help = $('help-note');
    if (help.textContent !== text) {
      help.textContent = text;
      layout();
    }
  }
  stats.note = function() { return $('help-note').textContent; };

  // Keys: the window's pause keys, the volume keys and fullscreen stay the page's; the
  // player's extra keys for the ship are the arrows; Tab, and Enter or Space on a button,
  // are the browser's (to reach and press the page's buttons); the rest go to the game.
  var bindingFor = '';  // the settings panel waits for a key for this ('' for none)
  var kBindings = {left: 'ArrowLeft', right: 'ArrowRight', fire: 'ArrowUp'};
  function boundKey(code) {
    for (var k in kBindings) {
      if (settings.keys[k] === code) return kBindings[k];
    }
    return '';
  }

  function onKeyDown(e) {
    if (asking) {
      e.preventDefault();
      if (!e.repeat && e.key !== 'Tab') asking(e.key);
      return;
    }
    if (e.ctrlKey || e.altKey || e.metaKey) return;  // the browser's own shortcuts
    if (e.code === 'F11') {
      e.preventDefault();
      if (!e.repeat) toggleFullscreen();
      return;
    }
    gesture();
    if (!panel.hidden) {
      panelKey(e);
      return;
    }
    if (ended) {
      if (!stats.failed) playAgain();
      return;
    }
    if (e.key === 'Tab') return;  // to the page's buttons
    var onButton = document.activeElement && document.activeElement.tagName === 'BUTTON';
    if (onButton && (e.key === 'Enter' || e.key === ' ')) return;
    if (pausedAt >= 0) {  // the key that resumes goes no further
      e.preventDefault();
      if (!e.repeat) resume();
      return;
    }
    if (e.code === 'Escape' || e.code === 'Pause') {  // the window's pause keys
      e.preventDefault();
      if (!e.repeat) pause();
      return;
    }
    if (!/^F\d+$/.test(e.key)) e.preventDefault();  // no scrolling, no find-as-you-type
    if (e.repeat) return;
    if (e.key === 'm' || e.key === 'M') {
      setVolume(settings.volume, !settings.mute);
      return;
    }
    if (e.key === '-' || e.key === '=' || e.code === 'NumpadAdd') {
      setVolume(settings.volume + (e.key === '-' ? -1 : 1), false);
      return;
    }
    var bound = boundKey(e.code);
    if (bound) send(1, 'Bound' + e.code, bound);
    else send(1, e.code, e.key);
  }

  function onKeyUp(e) {
    var bound = boundKey(e.code);
    if (bound) send(2, 'Bound' + e.code, bound);
    send(2, e.code, e.key);
  }

  function pause() {
    if (pausedAt >= 0 || ended || asking) return;
    pausedAt = performance.now();
    if (audio && audio.state === 'running') audio.suspend();
    showOverlay('Paused', coarse ? 'Tap here to go on' : 'Press a key or click here to go on');
    worker.postMessage({t: 'pause'});
    pads.forget();
    soundNote();
  }

  function resume() {
    if (pausedAt < 0 || !panel.hidden) return;
    pausedAt = -1;
    overlay.hidden = true;
    worker.postMessage({t: 'resume'});
    if (audio && audioWanted) audio.resume();
    soundNote();
  }

  function playAgain() {
    var again = new URLSearchParams(location.search);
    again.delete('replay');
    location.search = again.toString();
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (box.parentNode.requestFullscreen) box.parentNode.requestFullscreen();
  }

  // Left, right and fire as the keypad's 4, 6 and 8; a tap on the picture is a P, which
  // goes on at every prompt and plays at the title. The audio starts as a finger lifts (a
  // finger put down is no user activation).
  var coarse = window.matchMedia('(pointer: coarse)').matches;
  function touchControls() {
    var touch = $('touch');
    if (coarse) {
      touch.hidden = false;
      $('help-keys').textContent = 'Tap the picture for P: it plays at the title and goes on ' +
                                   'at every prompt \u00b7 \u25C0 \u25B2 \u25B6 move and fire';
    }
    var buttons = touch.querySelectorAll('button[data-code]');
    for (var i = 0; i < buttons.length; ++i) {
      (function(b) {
        var down = false;
        var release = function() {
          if (down) send(2, b.dataset.code, b.dataset.key);
          down = false;
        };
        b.addEventListener('pointerdown', function(e) {
          e.preventDefault();
          if (pausedAt >= 0) { resume(); return; }
          down = true;
          send(1, b.dataset.code, b.dataset.key);
        });
        b.addEventListener('pointerup', function() {
          gesture();
          release();
        });
        b.addEventListener('pointercancel', release);
        b.addEventListener('pointerleave', release);
      })(buttons[i]);
    }
    screen.addEventListener('pointerdown', function(e) {
      if (e.pointerType === 'mouse') return;
      e.preventDefault();
      if (pausedAt >= 0) { resume(); return; }
      send(1, 'KeyP', 'p');
      send(2, 'KeyP', 'p');
    });
    screen.addEventListener('pointerup', function(e) {
      if (e.pointerType !== 'mouse') gesture();
    });
  }

  // Game controllers (the Gamepad API's standard mapping), as in the window: the d-pad and
  // the left stick move, the south button fires, Start plays and goes on, Back pauses. The
  // browser has no events for their buttons: they are read every kPadPoll ms while one is
  // connected, and not at all otherwise.
  var kPadPoll = 16;
  var kStickPress = 0.5, kStickRelease = 0.25;  // the window's, as parts of the stick's travel
  var pads = {
    timer: 0,
    held: {},  // what each pad holds: left, right, fire, start, back, stick
    start: function() {
      if (!pads.timer && navigator.getGamepads) pads.timer = setInterval(pads.poll, kPadPoll);
    },
    forget: function() {
      for (var i in pads.held) {
        var h = pads.held[i];
        h.left = h.right = h.fire = h.start = false;
      }
    },
    give: function(h, what, now, code, key) {
      if (h[what] === now) return;
      h[what] = now;
      if (pausedAt < 0 || !now) send(now ? 1 : 2, code, key);
    },
    poll: function() {
      var list = navigator.getGamepads();
      var any = false;
      for (var i = 0; i < list.length; ++i) {
        var p = list[i];
        if (!p || !p.connected) continue;
        any = true;
        var h = pads.held[p.index] || (pads.held[p.index] = {stickLeft: false, stickRight: false});
        var pressed = function(n) { return !!p.buttons[n] && p.buttons[n].pressed; };
        var x = p.axes.length > 0 ? p.axes[0] : 0;
        h.stickLeft = h.stickLeft ? x < -kStickRelease : x <= -kStickPress;
        h.stickRight = h.stickRight ? x > kStickRelease : x >= kStickPress;
        var paused = pausedAt >= 0;
        pads.give(h, 'left', !paused && (pressed(14) || h.stickLeft), 'PadLeft', 'ArrowLeft');
        pads.give(h, 'right', !paused && (pressed(15) || h.stickRight), 'PadRight', 'ArrowRight');
        pads.give(h, 'fire', !paused && pressed(0), 'PadFire', 'ArrowUp');
        var start = pressed(9), back = pressed(8);
        if (asking && (start && !h.startButton || back && !h.backButton)) {
          h.startButton = start;
          h.backButton = back;
          asking(start ? 'Enter' : 'n');
          continue;
        }
        if (start !== h.startButton) {
          h.startButton = start;
          if (paused && start) resume();
          else if (!paused) pads.give(h, 'start', start, 'PadStart', 'p');
        }
        if (back !== h.backButton) {
          h.backButton = back;
          if (back) {
            if (paused) resume();
            else pause();
          }
        }
      }
      if (!any) {
        clearInterval(pads.timer);
        pads.timer = 0;
      }
    },
  };

  // The settings panel: volume, mute, reduced flashing and the extra keys, by keyboard
  // (Tab to its button, then to each control) and by touch. The game pauses while it shows.
  function showSettings() {
    $('volume').value = settings.volume;
    $('mute').checked = settings.mute;
    $('reduce-flashing').checked = reduceFlashing();
    var binds = panel.querySelectorAll('button[data-bind]');
    for (var i = 0; i < binds.length; ++i) {
      var which = binds[i].dataset.bind;
      binds[i].lastChild.textContent =
          bindingFor === which ? 'press a key' : (settings.keys[which] || 'none');
    }
  }

  function openPanel() {
    pause();
    overlay.hidden = true;
    panel.hidden = false;
    showSettings();
    $('volume').focus();
  }

  function closePanel() {
    bindingFor = '';
    panel.hidden = true;
    $('settings').focus();
    resume();
  }

  // A key while the panel shows: Esc closes it (or gives up waiting for a key to bind); a
  // key the panel waits for becomes the extra key.
  function panelKey(e) {
    if (bindingFor) {
      e.preventDefault();
      if (e.code !== 'Escape') {
        for (var k in settings.keys) {
          if (settings.keys[k] === e.code) settings.keys[k] = '';
        }
        settings.keys[bindingFor] = e.code;
        keepSettings();
      }
      bindingFor = '';
      showSettings();
      return;
    }
    if (e.code === 'Escape') {
      e.preventDefault();
      closePanel();
    }
  }

  function settingsPanel() {
    $('settings').addEventListener('click', openPanel);
    $('panel-close').addEventListener('click', closePanel);
    $('volume').addEventListener('input', function() {
      setVolume(Number($('volume').value), settings.mute);
    });
    $('mute').addEventListener('change', function() {
      setVolume(settings.volume, $('mute').checked);
    });
    $('reduce-flashing').addEventListener('change', function() {
      settings.reduceFlashing = $('reduce-flashing').checked;
      keepSettings();
      worker.postMessage({t: 'settings', reduceFlashing: reduceFlashing()});
    });
    $('keys-default').addEventListener('click', function() {
      settings.keys = {left: '', right: '', fire: ''};
      keepSettings();
      showSettings();
    });
    var binds = panel.querySelectorAll('button[data-bind]');
    for (var i = 0; i < binds.length; ++i) {
      binds[i].addEventListener('click', function(e) {
        bindingFor = e.currentTarget.dataset.bind;
        showSettings();
      });
    }
  }

  // Runs: "Save this run" downloads the key script of the run so far (the window's --record
  // format: quastrell-run --keys replays it); a script opened or dropped on the page is
  // replayed from the start (the page starts again with it), as is ?replay=URL from this site.
  var kReplayKey = 'quastrell-replay';
  function runs() {
    $('save-run').addEventListener('click', function() {
      stats.get('run').then(function(text) {
        var a = document.createElement('a');
        a.href = URL.createObjectURL(new Blob([text], {type: 'text/plain'}));
        var d = new Date();
        var two = function(n) { return (n < 10 ? '0' : '') + n; };
        a.download = 'quastrell-' + d.getFullYear() + two(d.getMonth() + 1) + two(d.getDate()) +
                     '-' + two(d.getHours()) + two(d.getMinutes()) + two(d.getSeconds()) + '.keys';
        document.body.appendChild(a);
        a.click();
        a.remove();
        setTimeout(function() { URL.revokeObjectURL(a.href); }, 1000);
      });
    });
    var file = $('run-file');
    $('open-run').addEventListener('click', function() { file.click(); });
    file.addEventListener('change', function() {
      if (file.files.length) replayFile(file.files[0]);
    });
    document.addEventListener('dragover', function(e) { e.preventDefault(); });
    document.addEventListener('drop', function(e) {
      e.preventDefault();
      if (e.dataTransfer.files.length) replayFile(e.dataTransfer.files[0]);
    });
  }

  function replayFile(f) {
    f.text().then(function(text) {
      try {
        sessionStorage.setItem(kReplayKey, JSON.stringify({name: f.name, text: text}));
      } catch (e) {
        note('cannot replay ' + f.name + ': the browser keeps no session storage');
        return;
      }
      playAgain();
    });
  }

  // The worker's first message: the run is a replay (of a script opened or dropped before the
  // page started again, or of ?replay=URL), or not; and the settings it needs.
  function setup() {
    var begin = function(name, text) {
      replaying = text ? name : '';
      worker.postMessage({t: 'setup', search: location.search, replay: text, replayName: name,
                          reduceFlashing: reduceFlashing()});
      soundNote();
    };
    var kept = null;
    try {
      kept = JSON.parse(sessionStorage.getItem(kReplayKey) || 'null');
      sessionStorage.removeItem(kReplayKey);
    } catch (e) {
      kept = null;
    }
    if (kept && typeof kept.text === 'string') return begin(String(kept.name), kept.text);
    var wanted = params.get('replay');
    if (!wanted) return firstStart(function() { askToGoOn(begin); });
    var url = new URL(wanted, location.href);
    if (url.origin !== location.origin) {
      note('cannot replay ' + wanted + ': a replay comes from this site only');
      return begin('', '');
    }
    fetch(url).then(function(r) {
      if (!r.ok) throw new Error(r.status + ' ' + r.statusText);
      return r.text();
    }).then(function(text) {
      begin(url.pathname.split('/').pop(), text);
    }, function(e) {
      note('cannot replay ' + wanted + ': ' + e.message);
      begin('', '');
    });
  }

  // The run kept when the page was last closed or hidden in the middle of a game.
  function storeRun() {
    try {
      if (keptRun) localStorage.setItem(kRunKey, keptRun);
      else if (keptRun === '') localStorage.removeItem(kRunKey);
    } catch (e) {
      // no storage: nothing kept
    }
  }

  // A question over the picture before the game starts: the keys go to `onKey` (by
  // e.key; a tap or a pad's Start is 'Enter', its Back 'n'), the overlay's button to
  // `onButton`.
  function ask(line, hint, label, onKey, onButton) {
    showOverlay(line, hint);
    var b = $('ask');
    b.textContent = label;
    b.hidden = false;
    b.onclick = onButton;
    asking = onKey;
  }

  function answered() {
    asking = null;
    overlay.hidden = true;
    $('ask').hidden = true;
  }

  // The first start (no settings kept yet): the fly-in's flashes told of, reduced flashing
  // chosen there and then (R, or the button), and the choice kept; any other key goes on.
  function firstStart(then) {
    var fresh = false;
    try {
      fresh = localStorage.getItem(kSettingsKey) === null;
    } catch (e) {
      // no storage: nothing would be remembered
    }
    if (!fresh) return then();
    var toggle = function() {
      settings.reduceFlashing = !settings.reduceFlashing;
      show();
    };
    var show = function() {
      var on = settings.reduceFlashing ? 'on' : 'off';
      ask('Before each level the screen flashes quickly for a second.',
          coarse ? 'Tap here to go on' : 'R: reduced flashing (' + on + ') \u00b7 Enter: go on',
          'Reduced flashing: ' + on, function(k) {
            if (k === 'r' || k === 'R') return toggle();
            answered();
            keepSettings();
            then();
          }, toggle);
    };
    show();
  }

  // A game left in the middle last time: asked over the picture whether to go on with it
  // (Y, Enter, a pad's Start or a tap: yes; N, a pad's Back or the button: start afresh, and
  // it is forgotten). The worker catches up with it unseen and unheard and hands it over
  // paused. A value that is not a kept run is said in one line and ignored.
  function askToGoOn(begin) {
    var text = null;
    try {
      text = localStorage.getItem(kRunKey);
    } catch (e) {
      text = null;
    }
    if (!text) return begin('', '');
    if (text.indexOf(kKeptHeader) !== 0) {
      console.warn('quastrell: the game kept from the last visit is not one; ignored');
      keptRun = '';
      storeRun();
      return begin('', '');
    }
    var go = function(yes) {
      answered();
      if (!yes) {
        keptRun = '';
        storeRun();
      }
      worker.postMessage({t: 'setup', search: location.search, replay: '', replayName: '',
                          resume: yes ? text : '', reduceFlashing: reduceFlashing()});
      soundNote();
    };
    ask('Go on with your last game?',
        coarse ? 'Tap here to go on' : 'Y or Enter: go on \u00b7 N: start afresh ' +
                                       '(Start or Back on a pad)',
        'Start afresh', function(k) {
          if (/^([yY]|Enter)$/.test(k)) go(true);
          else if (k === 'n' || k === 'N') go(false);
        }, function() { go(false); });
  }

  // Offline: after the first picture (not to slow it), a service worker keeps the page's
  // files, so the page loads and plays with no network. Browsers offer one only in a secure
  // context.
  function registerOffline() {
    if (!('serviceWorker' in navigator) || params.has('no-offline')) return;
    navigator.serviceWorker.register('sw.js').catch(function(e) {
      console.warn('quastrell: no offline play: ' + e.message);
    });
  }

  // The largest 4:3 box that fits above the help line and the touch buttons, whichever are
  // shown (in fullscreen the help line is not; the buttons stay, a touch screen plays with
  // them). Their heights hold their padding: the page's elements under the picture have no
  // margins. The canvas holds the picture at the largest whole multiples of its size that
  // fit the box's device pixels (the worker sizes it, knowing the picture's size).
  function layout() {
    var main = box.parentNode;
    var reserved = 0;
    for (var n = box.nextElementSibling; n; n = n.nextElementSibling) {
      reserved += Math.ceil(n.getBoundingClientRect().height);  // 0 when not shown
    }
    var w = Math.max(1, main.clientWidth), h = Math.max(1, window.innerHeight - reserved);
    if (w * 3 > h * 4) w = Math.floor(h * 4 / 3);
    else h = Math.floor(w * 3 / 4);
    box.style.width = w + 'px';
    box.style.height = h + 'px';
    var dpr = window.devicePixelRatio || 1;
    if (!drawsHere) {
      worker.postMessage({t: 'box', width: w * dpr, height: h * dpr});
      return;
    }
    var sw = source.width || 320, sh = source.height || 200;
    var kx = Math.max(1, Math.floor(w * dpr / sw)), ky = Math.max(1, Math.floor(h * dpr / sh));
    if (screen.width !== sw * kx || screen.height !== sh * ky) {
      screen.width = sw * kx;
      screen.height = sh * ky;
    }
    present(0, 0, sw, sh);
  }

  // A changed area from the worker, onto the picture at its own size and on to the canvas.
  function drawFrame(m) {
    var resized = source.width !== m.width || source.height !== m.height;
    if (resized || !image) {
      source.width = m.width;
      source.height = m.height;
      image = sourceContext.createImageData(m.width, m.height);
    }
    for (var row = 0; row < m.h; ++row) {
      image.data.set(m.pixels.subarray(row * m.w * 4, (row + 1) * m.w * 4),
                     ((m.y + row) * m.width + m.x) * 4);
    }
    sourceContext.putImageData(image, 0, 0, m.x, m.y, m.w, m.h);
    if (resized) layout();
    else present(m.x, m.y, m.w, m.h);
  }

  function present(x, y, w, h) {
    if (!image) return;
    var kx = screen.width / source.width, ky = screen.height / source.height;
    context.imageSmoothingEnabled = false;
    context.drawImage(source, x, y, w, h, x * kx, y * ky, w * kx, h * ky);
  }

  window.addEventListener('keydown', onKeyDown);
  window.addEventListener('keyup', onKeyUp);
  window.addEventListener('blur', pause);
  // Hidden or closed in the middle of a game, the run is kept (and the worker, paused, sends
  // it as it is then, kept on arrival while the page is hidden).
  document.addEventListener('visibilitychange', function() {
    if (!document.hidden) return;
    storeRun();
    pause();
    worker.postMessage({t: 'pause', keep: true});
  });
  window.addEventListener('pagehide', storeRun);
  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', layout);
  window.addEventListener('gamepadconnected', pads.start);
  overlay.addEventListener('pointerdown', function(e) {
    if (e.target.id === 'ask') return;
    e.preventDefault();
    if (stats.failed) return;
    if (asking) asking('Enter');
    else if (ended) playAgain();
    else resume();
  });
  overlay.addEventListener('pointerup', gesture);
  $('fullscreen').addEventListener('click', toggleFullscreen);
  // A click on a button of the page is a user activation too.
  document.addEventListener('click', gesture);
  touchControls();
  settingsPanel();
  runs();
  setup();
  pads.start();
  soundNote();
  layout();
})();
