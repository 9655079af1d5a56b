// The menu bar's dropdowns: a click inside a section toggles its dropdown, a click outside the
// menu bar closes both, and a click in the other section leaves a dropdown as it is.
const nav = document.querySelector("nav");

function setShown(dropdown, shown) {
    dropdown.style.display = shown ? "block" : "none";
    dropdown.style.opacity = shown ? "1" : "0";
    dropdown.style.visibility = shown ? "visible" : "hidden";
}

document.addEventListener("click", (event) => {
    for (const section of document.querySelectorAll("div.nav-section")) {
        const dropdown = section.querySelector("div");
        if (section.contains(event.target)) {
            setShown(dropdown, dropdown.style.display !== "block");
        } else if (!nav.contains(event.target)) {
            setShown(dropdown, false);
        }
    }
});
