// Runs in every site the customer opens.
(function () {})();
