// The mission page: the newest beacon, a chart of one channel and the
// stations, kept up to date from the server's beacon stream. Everything it
// loads comes from the server that serves it.
'use strict';

(() => {
  // The channel the desktop window charts first.
  const DEFAULT_CHANNEL = 22;
  // The stations' counts change with every beacon; a table redrawn at most
  // this often keeps a busy pass from redrawing it many times a second.
  const STATIONS_REFRESH_AFTER_BEACON_MS = 3000;
  // And now and then without a beacon, for receptions of beacons already
  // known (they add to counts but stream nothing).
  const STATIONS_REFRESH_MS = 60000;
  // A stream the browser gave up on is opened again after this long.
  const RESTREAM_MS = 5000;
  const CHART_HEIGHT = 280;
  // The server cuts a range into at most this many buckets.
  const MAX_BUCKETS = 10000;
  // Above this, a station's clock is flagged by the server; shown in the
  // title of the flag only.
  const CLOCK_FLAG_SECONDS = 2;

  // The browser's language settings, asked for by name: the script
  // engine's own default follows the system's locale instead, which is not
  // always what the user chose in the browser.
  const locales = navigator.languages && navigator.languages.length > 0 ? navigator.languages : undefined;
  // No grouping: telemetry values are read digit by digit, as the desktop
  // window shows them.
  const fixed2Format = new Intl.NumberFormat(locales, {
    minimumFractionDigits: 2, maximumFractionDigits: 2, useGrouping: false,
  });
  const plainFormat = new Intl.NumberFormat(locales, {maximumSignificantDigits: 15, useGrouping: false});
  const countFormat = new Intl.NumberFormat(locales);
  const offsetFormat = new Intl.NumberFormat(locales, {
    minimumFractionDigits: 1, maximumFractionDigits: 1, signDisplay: 'exceptZero',
  });

  const $ = (id) => document.getElementById(id);

  const state = {
    channels: [],
    beacon: null,      // the beacon shown (newest by time)
    chart: null,       // the uPlot instance
    chartChannel: DEFAULT_CHANNEL,  // the channel chosen
    drawnChannel: null,  // the channel whose data the chart holds
    // The range charted, in seconds since 1970 UTC; `follows` when it runs
    // up to now, so that new beacons are added to it.
    range: null,
    follows: true,
    whole: true,  // the range is the archive's whole span, not one chosen
    data: [[], [], [], []],  // x, min, max, line
    chartRequest: 0,
    stationsTimer: null,
    lastRecord: null,  // the highest record the stream has brought
    stateRequest: 0,   // the newest request of the shown beacon's limit states
    ready: {channels: false, beacon: false, chart: false, stations: false},
  };

  // ---- times: the archive's text "YYYY-MM-DD hh:mm:ss", always UTC ----

  function parseArchiveTime(text) {
    const m = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})(?::(\d{2}))?$/.exec(text || '');
    if (!m) return null;
    return Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], +(m[6] || 0)) / 1000;
  }

  function pad(n, width = 2) {
    return String(n).padStart(width, '0');
  }

  // The datetime input's form, read and written as UTC.
  function inputTime(seconds) {
    const d = new Date(seconds * 1000);
    return `${pad(d.getUTCFullYear(), 4)}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())}` +
        `T${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}:${pad(d.getUTCSeconds())}`;
  }

  // ---- talking to the server ----

  async function getJson(url) {
    const response = await fetch(url, {cache: 'no-store', headers: {Accept: 'application/json'}});
    if (!response.ok) {
      let reason = `${response.status} ${response.statusText}`;
      try {
        const body = await response.json();
        if (body && typeof body.error === 'string') reason = body.error;
      } catch (ignored) {
        // Not JSON: the status says enough.
      }
      const error = new Error(reason);
      error.status = response.status;
      throw error;
    }
    return response.json();
  }

  function showProblem(text) {
    const p = $('page-problem');
    p.textContent = text;
    p.hidden = !text;
  }

  // ---- values ----

  function channelAt(index) {
    return state.channels.find((channel) => channel.index === index);
  }

  // As the server's channel list says the window shows the channel.
  function displayOf(channel) {
    return channel && typeof channel.display === 'string' ? channel.display : 'plain';
  }

  function formatValue(channel, value) {
    if (value === null || value === undefined || Number.isNaN(value)) return '';
    switch (displayOf(channel)) {
      case 'fixed2': return fixed2Format.format(value);
      case 'boolean': return value !== 0 ? 'True' : 'False';
      default: return plainFormat.format(value);
    }
  }

  function buildValueTables() {
    for (const group of ['CDH', 'EPS', 'COM']) $(`group-${group}`).replaceChildren();
    for (const channel of state.channels) {
      const body = $(`group-${channel.group}`);
      if (!body) continue;
      const row = document.createElement('tr');
      const caption = document.createElement('th');
      caption.scope = 'row';
      caption.textContent = channel.caption;
      const value = document.createElement('td');
      value.className = 'num value';
      value.id = `value-${channel.index}`;
      const unit = document.createElement('td');
      unit.className = 'unit';
      unit.textContent = channel.unit;
      row.append(caption, value, unit);
      body.append(row);
    }
  }

  function isNewer(beacon) {
    if (!state.beacon) return true;
    const a = parseArchiveTime(beacon.time);
    const b = parseArchiveTime(state.beacon.time);
    if (a === null) return false;
    if (b === null) return true;
    if (a !== b) return a > b;
    return beacon.record > state.beacon.record;
  }

  function showBeacon(beacon) {
    state.beacon = beacon;
    $('beacon-empty').hidden = true;
    $('beacon-record').textContent = String(beacon.record);
    $('beacon-time').textContent = beacon.time || 'unknown';
    $('beacon-station').textContent = beacon.station;
    for (const channel of state.channels) {
      const cell = $(`value-${channel.index}`);
      if (cell) cell.textContent = formatValue(channel, beacon.values[channel.index]);
    }
    loadLimitStates(beacon.record);
  }

  // ---- limits: each value's state under the limits the archive keeps ----

  const STATE_MARKS = {'yellow-low': 'Y', 'yellow-high': 'Y', 'red-low': 'R', 'red-high': 'R'};

  function showLimitStates(answer) {
    $('beacon-limits').hidden = !answer;
    $('beacon-set').textContent = answer ? answer.set : '–';
    for (const channel of state.channels) {
      const cell = $(`value-${channel.index}`);
      if (!cell) continue;
      const limit = answer ? answer.channels[channel.index] : null;
      const name = limit ? limit.state : 'nominal';
      const mark = STATE_MARKS[name];
      cell.dataset.limit = name;
      cell.classList.toggle('limit-yellow', mark === 'Y');
      cell.classList.toggle('limit-red', mark === 'R');
      // A letter beside the colour, for those who do not tell the colours apart.
      if (mark) {
        const tag = document.createElement('span');
        tag.className = 'limit-mark';
        tag.textContent = mark;
        tag.title = name;
        cell.append(' ', tag);
      }
      cell.title = mark ? `${name} (${answer.set})` : '';
    }
  }

  async function loadLimitStates(record) {
    const request = ++state.stateRequest;
    let answer = null;
    try {
      answer = await getJson(`/api/v1/limits/state?record=${record}`);
    } catch (error) {
      // 404: the archive keeps no limits. Anything else leaves the values
      // unmarked and says why.
      if (error.status !== 404) showProblem(`Limits: ${error.message}`);
    }
    // Only for the beacon still shown: a newer one may have come meanwhile.
    if (request === state.stateRequest && state.beacon && state.beacon.record === record) showLimitStates(answer);
  }

  async function loadLatest() {
    try {
      const beacon = await getJson('/api/v1/beacons/latest');
      if (isNewer(beacon)) showBeacon(beacon);
    } catch (error) {
      if (error.status === 404) {
        $('beacon-empty').hidden = false;
      } else {
        throw error;
      }
    }
    state.ready.beacon = true;
  }

  // ---- stations ----

  function cell(text, className) {
    const td = document.createElement('td');
    td.textContent = text;
    if (className) td.className = className;
    return td;
  }

  function clockCell(clock) {
    const td = document.createElement('td');
    td.className = 'num';
    if (!clock || clock.offset === null || clock.offset === undefined) {
      td.textContent = '—';
      td.title = 'No frame it heard was heard by three or more stations';
      return td;
    }
    td.append(`${offsetFormat.format(clock.offset)} s`);
    if (clock.flag) {
      const flag = document.createElement('span');
      flag.className = 'clock-flag';
      flag.textContent = 'clock off';
      flag.title = `Off by more than ${CLOCK_FLAG_SECONDS} s from the other stations (${clock.frames} frames)`;
      td.classList.add('flagged');
      td.append(' ', flag);
    } else {
      td.title = `Over ${clock.frames} frames`;
    }
    return td;
  }

  async function loadStations() {
    const stations = await getJson('/api/v1/stations');
    const rows = stations.map((s) => {
      const row = document.createElement('tr');
      const call = document.createElement('th');
      call.scope = 'row';
      call.textContent = s.call;
      row.append(call, cell(countFormat.format(s.receptions), 'num'), cell(countFormat.format(s.beacons), 'num'),
          cell(countFormat.format(s.alone), 'num'), cell(s.first || '–', 'time'), cell(s.last || '–', 'time'), clockCell(s.clock));
      return row;
    });
    if (rows.length === 0) {
      const row = document.createElement('tr');
      const td = cell('No station has sent anything yet.', 'note');
      td.colSpan = 7;
      row.append(td);
      rows.push(row);
    }
    $('stations-body').replaceChildren(...rows);
    state.ready.stations = true;
  }

  function refreshStationsSoon() {
    if (state.stationsTimer !== null) return;
    state.stationsTimer = setTimeout(() => {
      state.stationsTimer = null;
      loadStations().catch((error) => showProblem(`Stations: ${error.message}`));
    }, STATIONS_REFRESH_AFTER_BEACON_MS);
  }

  // ---- chart ----

  function chartWidth() {
    return Math.max(200, $('chart').clientWidth);
  }

  function channelLabel(channel) {
    return channel.unit ? `${channel.caption} (${channel.unit})` : channel.caption;
  }

  function makeChart() {
    const channel = channelAt(state.chartChannel) || {caption: '', unit: ''};
    const valueText = (u, v) => (v === null || v === undefined ? '–' : formatValue(channel, v));
    const options = {
      width: chartWidth(),
      height: CHART_HEIGHT,
      // Room on the right for the last date label to be read whole.
      padding: [12, 36, 0, 0],
      // Times are the archive's, UTC; the axis says them in UTC whatever the
      // browser's own time zone.
      tzDate: (ts) => uPlot.tzDate(new Date(ts * 1000), 'Etc/UTC'),
      scales: {
        x: {
          time: true,
          range: (u, min, max) => (state.range ? [state.range.from, state.range.to] : [min, max]),
        },
      },
      series: [
        {label: 'Time (UTC)', value: '{YYYY}-{MM}-{DD} {HH}:{mm}:{ss}'},
        {label: 'lowest', stroke: '#7aa7d6', width: 1, value: valueText, points: {show: false}},
        {label: 'highest', stroke: '#7aa7d6', width: 1, value: valueText, points: {show: false}},
        {label: channelLabel(channel), stroke: '#0b4f8a', width: 2, value: valueText, spanGaps: false},
      ],
      bands: [{series: [2, 1], fill: 'rgba(11, 79, 138, 0.15)'}],
      axes: [
        {values: timeTicks, space: 100},
        {label: channelLabel(channel), size: 60, values: (u, ticks) => ticks.map((v) => plainFormat.format(v))},
      ],
      // Dragging over the chart picks a range; it is fetched again, at the
      // chart's full resolution, rather than the coarse buckets stretched.
      cursor: {drag: {x: true, y: false, setScale: false}},
      hooks: {
        setSelect: [(u) => {
          if (u.select.width < 3) return;
          const from = Math.floor(u.posToVal(u.select.left, 'x'));
          const to = Math.ceil(u.posToVal(u.select.left + u.select.width, 'x'));
          u.setSelect({left: 0, top: 0, width: 0, height: 0}, false);
          if (to > from) {
            setRangeInputs(from, to);
            loadChart({from, to}).catch(chartProblem);
          }
        }],
      },
    };
    if (state.chart) state.chart.destroy();
    state.chart = new uPlot(options, state.data, $('chart'));
  }

  // Tick labels in the archive's own order (year first), whatever the
  // browser's language: "11/5" means different days to different readers.
  // The date is added under a time where it changes.
  function timeTicks(u, splits, axisIndex, space, increment) {
    let lastDate = null;
    return splits.map((seconds) => {
      const text = inputTime(seconds);
      const date = text.slice(0, 10);
      if (increment >= 86400) return date;
      const clock = increment >= 60 ? text.slice(11, 16) : text.slice(11, 19);
      const label = date !== lastDate ? `${clock}\n${date}` : clock;
      lastDate = date;
      return label;
    });
  }

  function setRangeInputs(from, to) {
    $('chart-from').value = inputTime(from);
    $('chart-to').value = inputTime(to);
  }

  function chartProblem(error) {
    $('chart-summary').textContent = `The chart could not be drawn: ${error.message}`;
  }

  function summarise() {
    const channel = channelAt(state.chartChannel);
    const n = state.data[0].length;
    const label = channel ? channelLabel(channel) : '';
    if (!state.range) {
      $('chart-summary').textContent = `${label}: the archive holds no beacon of known time yet.`;
      return;
    }
    const from = inputTime(state.range.from).replace('T', ' ');
    const to = inputTime(state.range.to).replace('T', ' ');
    $('chart-summary').textContent = n === 0 ?
      `${label}: no beacon from ${from} to ${to} UTC.` :
      `${label} from ${from} to ${to} UTC, ${countFormat.format(n)} points (band: lowest and highest, line: last value of each span).`;
  }

  // Loads the chart's data; `bounds` of null charts the archive's whole span.
  async function loadChart(bounds) {
    const request = ++state.chartRequest;
    // Set at once: a channel chosen before this answer comes keeps to it.
    state.whole = !bounds;
    const size = Math.min(MAX_BUCKETS, Math.max(1, Math.round(chartWidth())));
    let url = `/api/v1/channels/${state.chartChannel}/samples?size=${size}`;
    if (bounds) {
      url += `&from=${encodeURIComponent(inputTime(bounds.from))}&to=${encodeURIComponent(inputTime(bounds.to))}`;
    }
    $('chart-summary').textContent = 'Loading…';
    const answer = await getJson(url);
    if (request !== state.chartRequest) return;  // a newer request has been made
    const x = [];
    const min = [];
    const max = [];
    const line = [];
    for (const b of answer.buckets) {
      const from = parseArchiveTime(b.from);
      const to = parseArchiveTime(b.to);
      if (from === null || to === null) continue;
      // A bucket stands at its middle; one of a single beacon at its time
      // would need the beacon's own, which the summary does not carry.
      x.push((from + to) / 2);
      min.push(b.min);
      max.push(b.max);
      line.push(b.last);
    }
    state.data = [x, min, max, line];
    state.drawnChannel = state.chartChannel;
    const from = parseArchiveTime(answer.from);
    const to = parseArchiveTime(answer.to);
    state.range = from === null || to === null ? null : {from, to: Math.max(to, from + 1)};
    // The whole span, or a range reaching past the newest beacon, grows
    // with the beacons that arrive.
    state.follows = !bounds || (state.beacon !== null && bounds.to >= parseArchiveTime(state.beacon.time));
    if (state.range) setRangeInputs(state.range.from, state.range.to);
    makeChart();
    summarise();
    state.ready.chart = true;
  }

  function addToChart(beacon) {
    if (!state.ready.chart || !state.follows) return;
    const t = parseArchiveTime(beacon.time);
    const v = beacon.values[state.chartChannel];
    if (t === null || v === null || v === undefined) return;
    if (state.range && t < state.range.from) return;
    const [x, min, max, line] = state.data;
    // Beacons stream in arrival order; a late one goes where its time is.
    let at = x.length;
    while (at > 0 && x[at - 1] > t) at--;
    x.splice(at, 0, t);
    min.splice(at, 0, v);
    max.splice(at, 0, v);
    line.splice(at, 0, v);
    if (!state.range) {
      state.range = {from: t - 1, to: t};
    } else if (t > state.range.to) {
      state.range.to = t;
    }
    setRangeInputs(state.range.from, state.range.to);
    state.chart.setData(state.data);
    summarise();
  }

  function fillChannelList() {
    const select = $('chart-channel');
    select.replaceChildren(...state.channels.map((channel) => {
      const option = document.createElement('option');
      option.value = String(channel.index);
      option.textContent = `${channel.index} · ${channel.group} · ${channelLabel(channel)}`;
      return option;
    }));
    select.value = String(state.chartChannel);
  }

  function readRangeInputs() {
    const from = parseArchiveTime($('chart-from').value);
    const to = parseArchiveTime($('chart-to').value);
    if (from === null || to === null) return null;
    return {from, to};
  }

  function wireControls() {
    $('chart-controls').addEventListener('submit', (event) => {
      event.preventDefault();
      state.chartChannel = Number($('chart-channel').value);
      const bounds = readRangeInputs();
      if (bounds && bounds.to <= bounds.from) {
        $('chart-summary').textContent = 'The range must end after it begins.';
        return;
      }
      loadChart(bounds).catch(chartProblem);
    });
    $('chart-channel').addEventListener('change', () => {
      state.chartChannel = Number($('chart-channel').value);
      loadChart(state.whole ? null : readRangeInputs()).catch(chartProblem);
    });
    $('chart-whole').addEventListener('click', () => loadChart(null).catch(chartProblem));
    let resizeTimer = null;
    window.addEventListener('resize', () => {
      clearTimeout(resizeTimer);
      resizeTimer = setTimeout(() => {
        if (state.chart) state.chart.setSize({width: chartWidth(), height: CHART_HEIGHT});
      }, 150);
    });
  }

  // ---- live ----

  function setLinkState(name) {
    const element = $('link-state');
    element.textContent = name;
    element.className = `link-state ${name}`;
  }

  // The browser reconnects by itself after a network failure and asks for
  // what it missed (Last-Event-ID); after an answer that is no stream (the
  // server restarting behind a proxy, say) it gives up, so the page starts
  // again itself from the last beacon it had.
  function listen(after) {
    const stream = new EventSource(after === null ? '/api/v1/stream' : `/api/v1/stream?after=${after}`);
    stream.addEventListener('open', () => setLinkState('live'));
    stream.addEventListener('error', () => {
      setLinkState('reconnecting');
      if (stream.readyState === EventSource.CLOSED) {
        setTimeout(() => listen(state.lastRecord), RESTREAM_MS);
      }
    });
    stream.addEventListener('beacon', (event) => {
      let beacon;
      try {
        beacon = JSON.parse(event.data);
      } catch (ignored) {
        return;
      }
      if (state.lastRecord === null || beacon.record > state.lastRecord) state.lastRecord = beacon.record;
      if (isNewer(beacon)) showBeacon(beacon);
      addToChart(beacon);
      refreshStationsSoon();
    });
  }

  async function start() {
    wireControls();
    // Listening starts first, so that no beacon stored while the rest loads
    // is missed.
    listen(null);
    setInterval(() => loadStations().catch((error) => showProblem(`Stations: ${error.message}`)), STATIONS_REFRESH_MS);
    try {
      state.channels = await getJson('/api/v1/channels');
      state.ready.channels = true;
      buildValueTables();
      fillChannelList();
      await Promise.all([
        loadLatest(),
        loadStations(),
      ]);
      await loadChart(null).catch(chartProblem);
    } catch (error) {
      showProblem(`The server could not be read: ${error.message}`);
    }
  }

  // What tests and the curious may read: the chart's data as drawn and
  // whether the first load is done.
  window.kittiwake = {
    get ready() {
      return Object.values(state.ready).every(Boolean);
    },
    chartData() {
      return state.data.map((column) => column.slice());
    },
    // The channel whose data chartData() holds (it follows the choice once
    // the data has come).
    chartChannel() {
      return state.drawnChannel;
    },
  };

  start();
})();
