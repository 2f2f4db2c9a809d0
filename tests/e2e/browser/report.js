// Loaded before the guide's example page, so that nothing the page does
// comes before it: tells the static server that served the page what the
// page shows and what the browser let it read, each as a request for
// /seen?WHAT=VALUE, which the server's log holds for the test.
const tell = (what, value) => fetch(`/seen?${what}=${encodeURIComponent(value)}`);

// What the weight element shows (its first text, "–", as it is parsed), and
// each row added to the list.
new MutationObserver((changes) => {
    for (const change of changes) {
        const element = change.target.nodeType === Node.TEXT_NODE ? change.target.parentNode : change.target;
        if (element.id === "weight") tell("weight", element.textContent);
        if (element.id === "rows") change.addedNodes.forEach((row) => tell("row", row.textContent));
    }
}).observe(document, {childList: true, characterData: true, subtree: true});

// The page's WebSocket: whether it opens, and how it closes.
window.WebSocket = class extends WebSocket {
    constructor(...args) {
        super(...args);
        this.addEventListener("open", () => tell("live", "open"));
        this.addEventListener("close", (event) => tell("live", `closed ${event.code}`));
    }
};

// /weight as a page reads it, at the port the example names; again as an
// HTTP layer that adds a header of its own does, which takes a preflight;
// and as an image, which is sent without an Origin.
addEventListener("DOMContentLoaded", () => {
    fetch(`http://${endpoint}/weight`)
        .then((reply) => reply.json())
        .then((reading) => tell("fetched", `${reading.weight} ${reading.unit}`), (error) => tell("fetched", error.name));
    fetch(`http://${endpoint}/weight`, {headers: {"X-Requested-With": "XMLHttpRequest"}})
        .then((reply) => reply.json())
        .then((reading) => tell("preflighted", `${reading.weight} ${reading.unit}`),
              (error) => tell("preflighted", error.name));
    const image = new Image();
    image.onerror = () => tell("image", "error");
    image.src = `http://${endpoint}/weight?image`;
});
