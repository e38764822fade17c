#pragma once

#include "orders/Fr_OrderShere.h"
#include "platform/db/Query.h"
#include "platform/ui/Guard.h"

#include <cstdio>
#include <exception>

namespace bench {

// Errors a benchmark's handlers let escape go to standard error; the run goes on.
inline void reportErrorsToStderr() {
    ui::setExceptionSink([](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& x) {
            std::fprintf(stderr, "error: %s\n", x.what());
        }
    });
}

// The busiest small-unit barcode of picking multiple 1: the most open transfer rows.
inline QString busiestSmallUnit() {
    db::Query pick(QStringLiteral("DMDATA"),
                   db::SqlSource("select T.BarCode from TranBranch T join ProductUnits U on "
                                 "U.Barcode = T.BarCode and U.SmallUnitFlag = 'Y' join Product "
                                 "P on P.Id = U.Product and P.UnitPicking = 1 group by "
                                 "T.BarCode order by count(*) desc limit 1"));
    pick.open();
    return pick.fields()[0]->asString();
}

// Every branch row of the share order on screen is stored; one in ten gets a quantity and so
// a transfer row.
inline void orderEveryTenthBranch(TFrOrderShere& form) {
    form.QDt.disableControls();
    for (form.QDt.first(); !form.QDt.eof(); form.QDt.next()) {
        form.QDt.edit();
        form.QDt[QStringLiteral("OrderQnty")].setValue(form.QDt.recNo() % 10 == 0 ? 1 : 0);
    }
    form.QDt.first();
    form.QDt.enableControls();
}

} // namespace bench
