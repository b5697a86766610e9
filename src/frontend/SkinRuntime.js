// The player's side inside the skin page, injected before the page's own scripts. It shows
// the variables and frames the updater sets, measures clips and raises the page's commands.
// What a skin page may rely on is written down in skin/README.md.
(() => {
    "use strict";
    const channel = window.webkit.messageHandlers.fscommand;
    const variables = new Map();

    function fscommand(command, argument) {
        channel.postMessage([String(command), argument === undefined ? "" : String(argument)]);
    }

    function showVariable(name, value) {
        variables.set(name, value);
        for (const element of document.querySelectorAll("[data-variable]")) {
            if (element.dataset.variable === name)
                element.textContent = value;
        }
        document.dispatchEvent(new CustomEvent("veltrane:variable", {detail: {name, value}}));
    }

    function showFrame(target, frame) {
        const clip = document.getElementById(target);
        if (clip) {
            clip.dataset.frame = String(frame);
            clip.style.setProperty("--frame", String(frame));
        }
        document.dispatchEvent(new CustomEvent("veltrane:frame", {detail: {target, frame}}));
    }

    // The latest values since the last update, as [name, value] and [clip, frame] pairs.
    function update(variablePairs, framePairs) {
        for (const [name, value] of variablePairs)
            showVariable(name, value);
        for (const [target, frame] of framePairs)
            showFrame(target, frame);
    }

    // x, y, width and height (0, 1, 8, 9) of a clip, or of the page's root for "/".
    function measure(target, property) {
        const clip = target === "/" ? document.documentElement : document.getElementById(target);
        if (!clip)
            return "";
        const box = clip.getBoundingClientRect();
        const values = {0: box.left + window.scrollX, 1: box.top + window.scrollY, 8: box.width,
                        9: box.height};
        return property in values ? String(Math.round(values[property])) : "";
    }

    // A left click on an element with data-command (or inside one) raises that command.
    document.addEventListener("click", (event) => {
        const source = event.button === 0 && event.target instanceof Element
            ? event.target.closest("[data-command]") : null;
        if (source)
            fscommand(source.dataset.command, source.dataset.argument);
    });

    Object.defineProperty(window, "veltrane", {
        value: Object.freeze({
            fscommand, update, measure,
            variable: (name) => variables.get(name) ?? "",
        }),
    });
})();
