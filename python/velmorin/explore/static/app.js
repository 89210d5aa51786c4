// The explorer's page: a form over every deck field, the spectrum redrawn on every edit.
//
// Every edit sends the whole deck with a sequence number; the server cancels the run this page
// had in progress, and the page draws only the answer to its newest request, so the plot always
// ends on the last value typed.
"use strict";

(function () {
  const token = document.querySelector('meta[name="velmorin-token"]').content;
  const client = Math.random().toString(36).slice(2) + Date.now().toString(36);
  const PROGRESS_AFTER_MS = 1000;

  let fields = [];          // the form's fields, in record order
  const byName = {};
  let initial = {};         // the server's deck
  let physics = "faithful";
  let seq = 0;              // the newest request
  let shownSeq = -1;        // the request whose spectrum is drawn
  let shown = null;         // {wavenumber, beta, intensity, physics, query}
  let measurement = null;   // {wavenumber, beta, sd}
  let editStart = 0;
  let notice = "";          // said once beside the first plot: a link value the deck cannot take
  const pins = [];
  const colours = ["#9467bd", "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"];

  // For scripts that drive the page: timings (ms from an edit to "done") and the state.
  const api = {
    timings: [],
    seq: () => seq,
    shownSeq: () => shownSeq,
    fitting: false,
  };
  window.velmorinExplorer = api;

  const $ = (sel) => document.querySelector(sel);

  function withToken(path, query) {
    return path + "?token=" + encodeURIComponent(token) + (query ? "&" + query : "");
  }

  async function call(path, body, type) {
    const init = { headers: { "X-Velmorin-Token": token } };
    if (body !== undefined) {
      init.method = "POST";
      init.headers["Content-Type"] = type || "application/json";
      init.body = type ? body : JSON.stringify(body);
    }
    const response = await fetch(path, init);
    let data;
    try {
      data = await response.json();
    } catch (e) {
      data = { error: "HTTP " + response.status };
    }
    return [response.status, data];
  }

  function setStatus(text, kind) {
    const status = $("#status");
    status.textContent = text;
    status.className = kind;
  }

  // -- the form ---------------------------------------------------------------------------

  function tooltip(f) {
    const unit = f.unit ? " [" + f.unit + "]" : "";
    return f.name + unit + ": " + f.description + " (record " + f.record + ")\nvalues: " + f.values;
  }

  function buildForm(meta) {
    const form = $("#deck-form");
    form.textContent = "";
    let fieldset = null;
    let record = 0;
    for (const f of meta) {
      byName[f.name] = f;
      if (f.record !== record) {
        record = f.record;
        fieldset = document.createElement("fieldset");
        const legend = document.createElement("legend");
        legend.textContent = "Record " + record + ": " + f.meaning;
        fieldset.appendChild(legend);
        form.appendChild(fieldset);
      }
      const row = document.createElement("div");
      row.className = "field kind-" + f.kind;
      row.title = tooltip(f);
      const label = document.createElement("label");
      label.htmlFor = "field-" + f.name;
      label.textContent = f.name;
      row.appendChild(label);
      const input = document.createElement("input");
      input.type = "text";
      input.name = f.name;
      input.id = "field-" + f.name;
      input.title = tooltip(f);
      input.spellcheck = false;
      input.inputMode = f.kind === "A" ? "text" : "decimal";
      input.maxLength = f.kind === "A" ? f.width : 40;
      row.appendChild(input);
      const unit = document.createElement("span");
      unit.className = "unit";
      unit.textContent = f.unit;
      row.appendChild(unit);
      if (f.slider) {
        const slider = document.createElement("input");
        slider.type = "range";
        slider.className = "slider";
        slider.dataset.field = f.name;
        slider.min = f.slider[0];
        slider.max = f.slider[1];
        slider.step = (f.slider[1] - f.slider[0]) / 500;
        slider.title = f.name + " from " + f.slider[0] + " to " + f.slider[1] + (f.unit ? " " + f.unit : "");
        slider.addEventListener("input", () => {
          input.value = String(Number(Number(slider.value).toPrecision(7)));
          edited();
        });
        row.appendChild(slider);
      } else {
        row.appendChild(document.createElement("span"));
      }
      if (f.fittable) {
        const box = document.createElement("label");
        box.className = "fit-box";
        box.title = "vary " + f.name + " in the fit";
        const tick = document.createElement("input");
        tick.type = "checkbox";
        tick.className = "fit-toggle";
        tick.dataset.field = f.name;
        tick.checked = f.name === "Temperature";
        tick.addEventListener("change", showFitFields);
        box.appendChild(tick);
        box.appendChild(document.createTextNode("fit"));
        row.appendChild(box);
      }
      input.addEventListener("input", () => {
        syncSlider(f.name);
        edited();
      });
      input.addEventListener("keydown", (event) => nudge(event, f));
      fieldset.appendChild(row);
    }
    form.addEventListener("submit", (event) => event.preventDefault());
    showFitFields();
  }

  function input(name) {
    return document.querySelector('#deck-form input[name="' + name + '"]');
  }

  function slider(name) {
    return document.querySelector('#deck-form input.slider[data-field="' + name + '"]');
  }

  function syncSlider(name) {
    const s = slider(name);
    if (!s) return;
    const v = Number(input(name).value.trim());
    if (input(name).value.trim() === "" || !isFinite(v)) return;
    // A value beyond the slider's reach widens it, so that the slider always shows the value.
    if (v < Number(s.min)) s.min = v;
    if (v > Number(s.max)) s.max = v;
    s.step = (Number(s.max) - Number(s.min)) / 500 || "any";
    s.value = v;
  }

  function setValues(values) {
    for (const name of Object.keys(values)) {
      const el = input(name);
      if (el && el.value !== values[name]) {
        el.value = values[name];
        syncSlider(name);
      }
    }
    $("#titles").textContent = (values.title1 || "") + (values.title2 ? " \u2014 " + values.title2 : "");
  }

  // Arrow keys step a numeric field: by the slider's step, or 1 for an integer; Shift ten times.
  function nudge(event, f) {
    if (f.kind === "A" || (event.key !== "ArrowUp" && event.key !== "ArrowDown")) return;
    const el = event.target;
    const v = Number(el.value.trim());
    if (!isFinite(v)) return;
    const s = slider(f.name);
    let step = f.kind === "I" ? 1 : s ? Number(s.step) : Math.max(Math.abs(v) * 0.01, 0.01);
    if (event.shiftKey) step *= 10;
    const next = v + (event.key === "ArrowUp" ? step : -step);
    el.value = f.kind === "I" ? String(Math.round(next)) : String(Number(next.toPrecision(7)));
    event.preventDefault();
    syncSlider(f.name);
    edited();
  }

  // The deck as the form holds it: {values} for the server, or {error, field} for a text that
  // is no value of its field.
  function readForm() {
    const values = {};
    const texts = {};
    for (const f of fields) {
      const text = input(f.name).value;
      texts[f.name] = text;
      if (f.kind === "A") {
        values[f.name] = text;
        continue;
      }
      const t = text.trim();
      if (t === "") return { error: f.name + ": no value", field: f.name };
      if (f.kind === "I") {
        if (!/^[+-]?\d+$/.test(t)) return { error: f.name + ": '" + t + "' is not an integer", field: f.name };
        values[f.name] = parseInt(t, 10);
      } else {
        const v = Number(t);
        if (!isFinite(v) || /^0x/i.test(t)) return { error: f.name + ": '" + t + "' is not a number", field: f.name };
        values[f.name] = v;
      }
    }
    return { values: values, texts: texts };
  }

  function markInvalid(name) {
    for (const el of document.querySelectorAll("#deck-form input.invalid")) el.classList.remove("invalid");
    if (name && input(name)) input(name).classList.add("invalid");
  }

  function queryOf(texts) {
    const parts = fields.map((f) => f.name + "=" + encodeURIComponent(texts[f.name]));
    parts.push("physics=" + physics);
    return parts.join("&");
  }

  // -- runs -------------------------------------------------------------------------------

  function edited() {
    editStart = performance.now();
    runForm();
  }

  async function runForm() {
    const mySeq = ++seq;
    const deck = readForm();
    if (deck.error) {
      markInvalid(deck.field);
      setStatus(deck.error, "refused");
      return;
    }
    const query = queryOf(deck.texts);
    history.replaceState(null, "", withToken("", query));
    $("#download-deck").href = withToken("download/deck", query);
    $("#share-link").href = withToken("", query);
    $("#titles").textContent = deck.values.title1 + (deck.values.title2 ? " \u2014 " + deck.values.title2 : "");
    setStatus("running", "running");
    watchProgress(mySeq);
    let code, answer;
    try {
      [code, answer] = await call("api/run", { deck: deck.values, physics: physics, client: client, seq: mySeq });
    } catch (e) {
      if (mySeq === seq) setStatus("the server does not answer (" + e + ")", "refused");
      return;
    }
    if (mySeq !== seq || answer.status === "cancelled") return;
    if (code !== 200) {
      markInvalid(answer.field);
      setStatus(answer.error || "HTTP " + code, "refused");
      return;
    }
    if (answer.status === "refused") {
      markInvalid(answer.field);
      setStatus(answer.message, "refused");
      showWarnings([]);  // those shown were the last spectrum's deck's
      return;
    }
    markInvalid(null);
    shown = { wavenumber: answer.wavenumber, beta: answer.beta, intensity: answer.intensity,
              physics: answer.physics, query: query };
    shownSeq = mySeq;
    draw();
    $("#download-csv").href = withToken("download/spectrum.csv", query);
    const ms = performance.now() - editStart;
    api.timings.push(ms);
    $("#timing").textContent = answer.wavenumber.length + " wavenumbers, run " +
      (1000 * answer.seconds).toFixed(0) + " ms, redrawn " + ms.toFixed(0) + " ms after the edit" +
      (answer.nan_beta ? "; the beta fit did not converge at " + answer.nan_beta + " of them (gaps)" : "") +
      (notice ? "; " + notice : "");
    notice = "";
    showWarnings(answer.warnings || []);
    setStatus("done", "done");
    assign(mySeq, deck.values, answer.wavenumber);
  }

  // What the command line would warn of on the deck shown: values that run but look suspect.
  function showWarnings(lines) {
    const box = $("#warnings");
    box.textContent = "";
    for (const line of lines) {
      const item = document.createElement("div");
      item.textContent = line;
      box.appendChild(item);
    }
  }

  // The line assignments under the plot's hover, fetched after the redraw so as not to delay it.
  async function assign(mySeq, values, wavenumber) {
    let code, answer;
    try {
      [code, answer] = await call("api/lines", { deck: values, physics: physics, wavenumber: wavenumber });
    } catch (e) {
      return;
    }
    if (code !== 200 || mySeq !== shownSeq || !shown) return;
    if (!answer.assignment.some((a) => a)) return;
    shown.assignment = answer.assignment;
    draw();
  }

  // After a second, the run's progress in the status line.
  function watchProgress(mySeq) {
    setTimeout(async function poll() {
      if (mySeq !== seq || $("#status").className !== "running") return;
      try {
        const [, p] = await call("api/progress?client=" + encodeURIComponent(client));
        if (mySeq !== seq || $("#status").className !== "running") return;
        if (p.count > 0) {
          setStatus("running: " + p.done + " of " + p.count + " wavenumbers (" +
                    Math.floor((100 * p.done) / p.count) + "%)", "running");
        }
      } catch (e) {
        return;
      }
      setTimeout(poll, 250);
    }, PROGRESS_AFTER_MS);
  }

  // -- the plot ---------------------------------------------------------------------------

  function draw() {
    const traces = [];
    if (shown) {
      const lines = shown.assignment;
      const hover = (what) => lines ? what + " %{y:.5g}<br>%{customdata}<extra></extra>" : undefined;
      traces.push({ name: "beta", x: shown.wavenumber, y: shown.beta, xaxis: "x", yaxis: "y",
                    type: "scatter", mode: "lines", line: { color: "#1f77b4", width: 1.6 },
                    customdata: lines, hovertemplate: hover("beta") });
      traces.push({ name: "intensity", x: shown.wavenumber, y: shown.intensity, xaxis: "x", yaxis: "y2",
                    type: "scatter", mode: "lines", line: { color: "#d62728", width: 1.6 },
                    customdata: lines, hovertemplate: hover("intensity") });
    }
    pins.forEach((p, i) => {
      const colour = colours[i % colours.length];
      traces.push({ name: p.name + " beta", x: p.wavenumber, y: p.beta, xaxis: "x", yaxis: "y",
                    type: "scatter", mode: "lines", legendgroup: p.name,
                    line: { color: colour, width: 1.2, dash: "dot" } });
      traces.push({ name: p.name + " intensity", x: p.wavenumber, y: p.intensity, xaxis: "x", yaxis: "y2",
                    type: "scatter", mode: "lines", legendgroup: p.name,
                    line: { color: colour, width: 1.2, dash: "dot" } });
    });
    if (measurement) {
      traces.push({ name: "measurement", x: measurement.wavenumber, y: measurement.beta, xaxis: "x", yaxis: "y",
                    type: "scatter", mode: "markers", marker: { color: "black", size: 5 },
                    error_y: measurement.sd ? { type: "data", array: measurement.sd, visible: true,
                                                thickness: 1, width: 0, color: "#555" } : undefined });
    }
    const deck = readForm();
    const grid = deck.values ? deck.values.startnu + ":" + deck.values.range : "";
    const layout = {
      margin: { l: 60, r: 20, t: 10, b: 50 },
      hovermode: "x",
      showlegend: true,
      legend: { orientation: "h", y: -0.14 },
      // The zoom stays while the deck is tuned, until the grid itself changes.
      uirevision: grid,
      xaxis: { title: { text: "wavenumber (cm-1)" }, anchor: "y2", showspikes: true, spikemode: "across" },
      yaxis: { title: { text: "beta" }, domain: [0.54, 1] },
      yaxis2: { title: { text: "intensity" }, domain: [0, 0.46] },
    };
    const config = { responsive: true, displaylogo: false,
                     toImageButtonOptions: { filename: "velmorin-spectrum", scale: 2 } };
    Plotly.react("spectrum", traces, layout, config);
  }

  // -- overlays ---------------------------------------------------------------------------

  function pin() {
    if (!shown) return;
    const typed = $("#pin-name").value.trim();
    let name = typed || "pin " + (pins.length + 1);
    const taken = new Set(pins.map((p) => p.name).concat(["beta", "intensity", "measurement"]));
    for (let n = 2; taken.has(name); n++) name = (typed || "pin") + " (" + n + ")";
    pins.push({ name: name, wavenumber: shown.wavenumber, beta: shown.beta, intensity: shown.intensity,
                query: shown.query });
    $("#pin-name").value = "";
    showPins();
    draw();
  }

  function showPins() {
    const list = $("#pins");
    list.textContent = "";
    pins.forEach((p, i) => {
      const item = document.createElement("li");
      const link = document.createElement("a");
      link.href = withToken("", p.query);
      link.textContent = p.name;
      link.title = "open this overlay's deck";
      link.addEventListener("click", (event) => {
        event.preventDefault();
        const texts = {};
        for (const [k, v] of new URLSearchParams(p.query)) texts[k] = v;
        if (texts.physics) setPhysics(texts.physics);
        delete texts.physics;
        setValues(texts);
        edited();
      });
      const remove = document.createElement("button");
      remove.type = "button";
      remove.textContent = "\u00d7";
      remove.title = "remove this overlay";
      remove.addEventListener("click", () => {
        pins.splice(i, 1);
        showPins();
        draw();
      });
      item.appendChild(link);
      item.appendChild(remove);
      list.appendChild(item);
    });
  }

  // -- measurement and fit ----------------------------------------------------------------

  async function upload(event) {
    const file = event.target.files[0];
    if (!file) return;
    const note = $("#measurement-note");
    note.textContent = "reading " + file.name + " ...";
    note.className = "";
    let code, answer;
    try {
      [code, answer] = await call("api/measurement", await file.text(), "text/csv");
    } catch (e) {
      code = 0;
      answer = { error: String(e) };
    }
    if (code !== 200) {
      measurement = null;
      note.textContent = answer.error || "HTTP " + code;
      note.className = "refused";
    } else {
      measurement = answer;
      note.textContent = file.name + ": " + answer.points + " points" +
        (answer.sd ? " with standard deviations" : " (no standard deviations: unweighted)");
    }
    draw();
  }

  function fitFields() {
    return Array.from(document.querySelectorAll("#deck-form input.fit-toggle"))
      .filter((t) => t.checked).map((t) => t.dataset.field);
  }

  function showFitFields() {
    const names = fitFields();
    $("#fit-fields").textContent = names.length ? "varies " + names.join(", ") : "tick a field to fit";
  }

  // value +/- error with the error to two significant digits and the value to the same place.
  function rounded(value, error) {
    if (error === null || !(error > 0)) return [String(Number(value.toPrecision(7))), "n/a"];
    const place = Math.floor(Math.log10(error)) - 1;
    const digits = Math.max(0, -place);
    return [value.toFixed(Math.min(digits, 12)), error.toFixed(Math.min(digits, 12))];
  }

  async function runFit() {
    const result = $("#fit-result");
    result.textContent = "";
    result.className = "";
    if (!measurement) {
      result.textContent = "upload a measurement first";
      result.className = "refused";
      return;
    }
    const vary = fitFields();
    if (!vary.length) {
      result.textContent = "tick at least one field to fit";
      result.className = "refused";
      return;
    }
    const deck = readForm();
    if (deck.error) {
      result.textContent = deck.error;
      result.className = "refused";
      return;
    }
    $("#fit-button").disabled = true;
    api.fitting = true;
    result.textContent = "fitting " + vary.join(", ") + " ...";
    let code, answer;
    try {
      [code, answer] = await call("api/fit", { deck: deck.values, physics: physics, vary: vary,
                                               measurement: measurement });
    } catch (e) {
      code = 0;
      answer = { error: String(e) };
    } finally {
      $("#fit-button").disabled = false;
      api.fitting = false;
    }
    result.textContent = "";
    if (code !== 200 || answer.status !== "done") {
      result.textContent = "the fit failed: " + (answer.message || answer.error || "HTTP " + code);
      result.className = "refused";
      return;
    }
    for (const name of vary) {
      const p = answer.params[name];
      const [v, e] = rounded(p.value, p.stderr);
      const line = document.createElement("div");
      line.className = "param";
      line.dataset.field = name;
      line.dataset.value = p.value;
      line.dataset.stderr = p.stderr === null ? "" : p.stderr;
      line.textContent = name + " = " + v + " \u00b1 " + e + (p.unit ? " " + p.unit : "");
      result.appendChild(line);
    }
    const chi = document.createElement("div");
    chi.className = "redchi";
    chi.dataset.value = answer.redchi === null ? "" : answer.redchi;
    chi.textContent = "reduced chi-square = " + (answer.redchi === null ? "n/a" : answer.redchi.toPrecision(4)) +
      " (" + answer.points + " points, " + answer.runs + " runs)";
    result.appendChild(chi);
    result.className = "done";
    setValues(answer.values);
    edited();
  }

  // -- start ------------------------------------------------------------------------------

  function setPhysics(value) {
    physics = value;
    for (const r of document.querySelectorAll('input[name="physics"]')) r.checked = r.value === value;
  }

  async function start() {
    let code, answer;
    try {
      // The page's own query: the token, and the fields of a shared link.
      [code, answer] = await call("api/deck" + location.search);
    } catch (e) {
      setStatus("the server does not answer (" + e + ")", "refused");
      return;
    }
    if (code !== 200) {
      setStatus(answer.error || "HTTP " + code, "refused");
      return;
    }
    fields = answer.fields;
    initial = answer.initial;
    buildForm(fields);
    setValues(answer.values);
    setPhysics(answer.physics);
    for (const r of document.querySelectorAll('input[name="physics"]')) {
      r.addEventListener("change", () => {
        if (r.checked) {
          physics = r.value;
          edited();
        }
      });
    }
    $("#reset").addEventListener("click", () => {
      setValues(initial);
      edited();
    });
    $("#pin").addEventListener("click", pin);
    $("#pin-name").addEventListener("keydown", (event) => {
      if (event.key === "Enter") pin();
    });
    $("#clear-pins").addEventListener("click", () => {
      pins.length = 0;
      showPins();
      draw();
    });
    $('input[name="measurement"]').addEventListener("change", upload);
    $("#fit-button").addEventListener("click", runFit);
    if (answer.error) notice = "the link holds values the deck cannot take, shown as the server's deck has them: " + answer.error;
    edited();
  }

  start();
})();
