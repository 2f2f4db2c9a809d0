// Loaded after the guide's example page: tells the static server that served
// the page what the page shows and what the browser let it read, each as a
// request for /seen?WHAT=VALUE, which the server's log holds for the test.
// It uses the example's own names: endpoint, live and the two elements.
const tell = (what, value) => fetch(`/seen?${what}=${encodeURIComponent(value)}`);
const weight = document.getElementById("weight");
new MutationObserver(() => tell("weight", weight.textContent)).observe(weight, {childList: true, characterData: true, subtree: true});
new MutationObserver((changes) => changes.forEach((change) => change.addedNodes.forEach((row) => tell("row", row.textContent))))
    .observe(document.getElementById("rows"), {childList: true});
live.addEventListener("open", () => tell("live", "open"));
live.addEventListener("close", (event) => tell("live", `closed ${event.code}`));
fetch(`http://${endpoint}/weight`)
    .then((reply) => reply.json())
    .then((reading) => tell("fetched", `${reading.weight} ${reading.unit}`), (error) => tell("fetched", error.name));
